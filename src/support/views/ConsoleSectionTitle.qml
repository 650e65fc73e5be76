import QtQuick
import Qiro.Ui

// The upper-case title of a console section (the warning colour for experimental ones).
ConsoleText {
    property bool experimental: false

    role: experimental ? "warning" : "secondary"
    font.pixelSize: 18
    font.weight: Font.Bold
    font.letterSpacing: 2
    wrapMode: Text.Wrap
}
