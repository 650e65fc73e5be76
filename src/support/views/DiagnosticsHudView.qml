import QtQuick
import Qiro.Ui
import Qiro.Support

// The diagnostics HUD's card: a dot in the overall level's colour with the title, one line per
// row (label, value in its level's colour, up to two lines) and the newest error log lines.
// Takes no input; the shell places it and fades it in and out.
Rectangle {
    id: root

    required property DiagnosticsHud hud

    // The shell may delete the HUD while its card still fades out.
    readonly property string level: hud ? hud.level : "ok"
    readonly property var rows: hud ? hud.rows : []
    readonly property var errorLines: hud ? hud.errorLines : []

    readonly property color okColour: "#49C451"
    readonly property color warningColour: "#E09A3C"
    readonly property color errorColour: "#DD3C17"
    readonly property color mainText: "#F4F7F8"
    readonly property color dimText: Qt.rgba(0xF4 / 255, 0xF7 / 255, 0xF8 / 255, 0.55)

    function dotColour(level) {
        return level === "err" ? errorColour : level === "warn" ? warningColour : okColour
    }
    function valueColour(level) {
        return level === "err" ? errorColour : level === "warn" ? warningColour : mainText
    }

    width: 460
    height: content.implicitHeight + 2 * 14
    radius: 10
    color: Qt.rgba(0x0A / 255, 0x0C / 255, 0x0D / 255, 0.92)
    border.color: Qt.rgba(0xF4 / 255, 0xF7 / 255, 0xF8 / 255, 0.08)
    border.width: 1

    Column {
        id: content
        x: 16
        y: 14
        width: root.width - 32
        spacing: 5

        Item {
            width: parent.width
            height: title.implicitHeight + 4

            Rectangle {
                objectName: "hudDot"
                width: 10
                height: 10
                radius: 5
                anchors.verticalCenter: title.verticalCenter
                color: root.dotColour(root.level)
            }
            Text {
                id: title
                x: 18
                text: "DIAGNOSE"
                color: root.mainText
                font.family: QiroTheme.fontFamily
                font.pixelSize: 14
                font.weight: Font.Bold
                font.letterSpacing: 1.2
            }
            Text {
                anchors.right: parent.right
                anchors.verticalCenter: title.verticalCenter
                text: "F2 schließt"
                color: root.dimText
                font.family: QiroTheme.fontFamily
                font.pixelSize: 12
            }
        }

        Repeater {
            model: root.rows

            Row {
                required property var modelData
                width: content.width

                Text {
                    width: 108
                    text: modelData.label
                    color: root.dimText
                    font.family: QiroTheme.fontFamily
                    font.pixelSize: 13
                }
                Text {
                    objectName: "hudValue_" + modelData.label
                    width: parent.width - 108
                    text: modelData.value
                    color: root.valueColour(modelData.level)
                    font.family: QiroTheme.monoFontFamily
                    font.pixelSize: 13
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                }
            }
        }

        Repeater {
            model: root.errorLines

            Text {
                required property string modelData
                objectName: "hudErrorLine"
                width: content.width
                text: modelData
                color: root.errorColour
                font.family: QiroTheme.monoFontFamily
                font.pixelSize: 12
                maximumLineCount: 1
                elide: Text.ElideRight
            }
        }
    }
}
