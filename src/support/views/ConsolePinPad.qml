import QtQuick
import Qiro.Ui
import Qiro.Support

// The PIN pad in front of the support menu: four dots for the digits typed, the error line
// (its space always kept) and the keys 1–9, C, 0, ⌫. The keyboard's digits and Backspace work
// as well.
Item {
    id: pad

    required property SupportConsole console

    focus: true
    Keys.onPressed: (event) => {
        if (event.key === Qt.Key_Backspace) {
            pad.console.pressPin("⌫")
            event.accepted = true
        } else if (event.text.length === 1 && event.text >= "0" && event.text <= "9") {
            pad.console.pressPin(event.text)
            event.accepted = true
        }
    }

    ConsoleBackHeader {
        id: header
        console: pad.console
        title: "SUPPORT-MENÜ · PIN"
    }

    Column {
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.top: header.bottom
        anchors.topMargin: Math.max(24, (pad.height - header.height - height) / 2 - 40)
        spacing: 28

        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 28
            Repeater {
                model: 4
                delegate: Rectangle {
                    required property int index
                    objectName: "pinDot" + index
                    width: 28
                    height: 28
                    radius: 14
                    color: pad.console.pinDigitCount > index ? QiroTheme.cyan : "transparent"
                    border.width: 2
                    border.color: pad.console.pinDigitCount > index ? QiroTheme.cyan : "#4A5156"
                }
            }
        }

        ConsoleText {
            objectName: "pinError"
            anchors.horizontalCenter: parent.horizontalCenter
            height: 28
            text: pad.console.pinError
            role: "error"
            font.pixelSize: 20
        }

        Grid {
            anchors.horizontalCenter: parent.horizontalCenter
            columns: 3
            spacing: 18
            Repeater {
                model: ["1", "2", "3", "4", "5", "6", "7", "8", "9", "C", "0", "⌫"]
                delegate: ConsoleButton {
                    required property string modelData
                    objectName: "pinKey" + modelData
                    width: 132
                    height: 96
                    text: modelData
                    fontSize: 36
                    tap: () => pad.console.pressPin(modelData)
                }
            }
        }
    }
}
