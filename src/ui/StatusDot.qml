import QtQuick

// A 12 × 12 status light: green when ok, red otherwise.
Rectangle {
    property bool ok: false
    width: 12
    height: 12
    radius: 6
    color: ok ? QiroTheme.green : QiroTheme.red
}
