import QtQuick
import Qiro.Ui

// Text of the console: the proportional family for titles, the monospaced one for values
// (`mono`). `role` picks the colour: "main", "secondary", "dim", "accent", "ok", "warning",
// "error".
Text {
    property bool mono: false
    property string role: "main"

    font.family: mono ? QiroTheme.monoFontFamily : QiroTheme.fontFamily
    font.pixelSize: 18
    color: role === "secondary" ? QiroTheme.mutedText
         : role === "dim" ? Qt.rgba(0.957, 0.969, 0.973, 0.55)
         : role === "accent" ? QiroTheme.cyan
         : role === "ok" ? QiroTheme.green
         : role === "warning" ? QiroTheme.orange
         : role === "error" ? QiroTheme.red
         : QiroTheme.lightText
}
