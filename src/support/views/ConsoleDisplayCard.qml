import QtQuick
import Qiro.Ui
import Qiro.Support

// The console's display card: the current mode and the modes on offer (changed in the support
// menu), or the display's note when none are offered.
ConsoleCard {
    id: card

    required property SupportConsole console
    readonly property bool offered: console.modes.length > 0

    Item {
        width: parent.width
        height: title.implicitHeight
        ConsoleSectionTitle { id: title; text: "ANZEIGE" }
        ConsoleText {
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            visible: card.offered
            text: "im Support-Menü änderbar"
            role: "dim"
            font.pixelSize: 16
        }
    }
    ConsoleText {
        text: card.console.currentModeLabel
        mono: true
        role: "accent"
        font.pixelSize: 32
        font.weight: Font.Bold
    }
    ConsoleText {
        width: parent.width
        visible: !card.offered
        text: card.console.displayNote
        role: "secondary"
        wrapMode: Text.Wrap
    }
    ConsoleText {
        visible: card.offered
        text: "Aktuell · " + card.console.modes.length + " Modi verfügbar"
        role: "secondary"
    }
    Flow {
        width: parent.width
        visible: card.offered
        spacing: 8
        Repeater {
            model: card.console.modes
            delegate: Rectangle {
                required property var modelData
                width: tag.implicitWidth + 20
                height: tag.implicitHeight + 10
                radius: 6
                color: "#1B1E20"
                border.width: modelData.current ? 2 : 1
                border.color: modelData.current ? QiroTheme.cyan : "#2C3134"
                ConsoleText {
                    id: tag
                    anchors.centerIn: parent
                    text: modelData.label
                    mono: true
                    font.pixelSize: 14
                }
            }
        }
    }
}
