import QtQuick
import Qiro.Ui
import Qiro.Support

// The support console over the stage: a panel with the header, the current view (main view,
// PIN pad or support menu) and the status line. Laid out on a canvas 1080 units high in
// landscape and 1920 in portrait, scaled uniformly to the window. Takes every pointer event
// while it is shown; the shell fades it in and out.
Item {
    id: root

    required property SupportConsole console

    // SupportConsole.view: 0 main view, 1 PIN pad, 2 support menu.
    readonly property int view: console ? console.view : 0
    readonly property bool portrait: height > width
    readonly property real canvasHeight: portrait ? 1920 : 1080
    readonly property real canvasWidth: height > 0 ? canvasHeight * width / height : canvasHeight * 16 / 9
    readonly property real canvasScale: height > 0 ? height / canvasHeight : 1

    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.AllButtons
        hoverEnabled: true
        onWheel: (wheel) => wheel.accepted = true
    }

    Rectangle {
        anchors.fill: parent
        color: "#000000"
        opacity: 0.55
    }

    Item {
        id: canvas
        width: root.canvasWidth
        height: root.canvasHeight
        scale: root.canvasScale
        transformOrigin: Item.TopLeft

        Rectangle {
            id: panel
            objectName: "consolePanel"
            anchors.fill: parent
            anchors.margins: root.portrait ? 48 : 72
            radius: 24
            color: "#121415"
            border.width: 1
            border.color: "#23272A"

            Row {
                id: header
                x: 36
                y: 30
                spacing: 14
                Rectangle {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 14
                    height: 14
                    radius: 7
                    color: QiroTheme.cyan
                }
                ConsoleText {
                    objectName: "consoleTitle"
                    text: "SUPPORT-KONSOLE"
                    font.pixelSize: 24
                    font.weight: Font.Bold
                    font.letterSpacing: 3
                }
                ConsoleText {
                    visible: root.console.forceActive
                    text: "· FORCEKENNUNG AKTIV"
                    role: "accent"
                    font.pixelSize: 24
                    font.weight: Font.Bold
                    font.letterSpacing: 3
                }
            }

            Loader {
                id: content
                objectName: "consoleContent"
                x: 36
                anchors.top: header.bottom
                anchors.topMargin: 24
                anchors.bottom: status.visible ? status.top : parent.bottom
                anchors.bottomMargin: status.visible ? 12 : 30
                width: panel.width - 72
                sourceComponent: root.view === 1 ? pinView : root.view === 2 ? menuView : mainView
            }

            ConsoleText {
                id: status
                objectName: "consoleStatus"
                x: 36
                anchors.bottom: parent.bottom
                anchors.bottomMargin: 24
                width: panel.width - 72
                visible: text !== ""
                text: root.console.statusMessage
                role: "accent"
                font.pixelSize: 18
                elide: Text.ElideRight
            }
        }
    }

    Component {
        id: mainView
        ConsoleMainView { console: root.console; portrait: root.portrait }
    }
    Component {
        id: pinView
        ConsolePinPad { console: root.console }
    }
    Component {
        id: menuView
        ConsoleSupportMenu { console: root.console; portrait: root.portrait }
    }
}
