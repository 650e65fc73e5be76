import QtQuick
import Qiro.Support

// The header row of the support-menu views: "‹ Zurück" and the view's title.
Row {
    id: header

    required property SupportConsole console
    property string title

    spacing: 24
    ConsoleButton {
        objectName: "consoleBack"
        text: "‹ Zurück"
        tap: () => header.console.back()
    }
    ConsoleText {
        anchors.verticalCenter: parent.verticalCenter
        text: header.title
        font.pixelSize: 26
        font.weight: Font.Bold
        font.letterSpacing: 2
    }
}
