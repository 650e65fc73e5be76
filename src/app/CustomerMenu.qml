import QtQuick
import QtQuick.Shapes
import Qiro.Ui

// The customer menu: who this player is (Kennung as text and QR code, online state), a few
// facts about the installation and the buttons for portrait, landscape and close. A pure view:
// the focus, the orientation and the actions live in the shell, which routes the remote's
// keys. The card is laid out at 1080 px and scaled down as a whole when the screen is smaller
// (never enlarged), so nothing wraps on a small screen.
Item {
    id: menu

    property string kennung: "—"
    property bool online: false
    property var infoRows: []             // [{label, value}, …]
    property int selected: 2               // focused button: 0 portrait, 1 landscape, 2 close
    property bool portrait: false

    readonly property real cardScale: Math.min(1, (width - 2 * 32) / card.width, (height - 2 * 32) / card.height)

    // An opaque panel: a touch never reaches the hidden stage below.
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.AllButtons
        onWheel: (wheel) => wheel.accepted = true
    }

    Shape {
        anchors.fill: parent
        ShapePath {
            strokeColor: "transparent"
            fillGradient: RadialGradient {
                centerX: menu.width / 2
                centerY: 0
                centerRadius: 1.2 * Math.min(menu.width, menu.height)
                focalX: centerX
                focalY: centerY
                focalRadius: 0
                GradientStop { position: 0; color: "#FF121415" }
                GradientStop { position: 1; color: "#FF0A0C0D" }
            }
            startX: 0; startY: 0
            PathLine { x: menu.width; y: 0 }
            PathLine { x: menu.width; y: menu.height }
            PathLine { x: 0; y: menu.height }
            PathLine { x: 0; y: 0 }
        }
    }

    component MenuButton: Rectangle {
        id: button
        property string label
        property bool focused: false
        property bool active: false

        implicitWidth: buttonRow.implicitWidth + 2 * 24
        implicitHeight: buttonRow.implicitHeight + 2 * 14
        radius: 12
        color: focused ? "#FF23272A" : "#FF1B1E20"
        border.width: focused ? 2 : 1
        border.color: focused ? "#FF0BBBD8" : "#24E8EEF0"
        Behavior on color { ColorAnimation { duration: 150; easing.type: Easing.OutCubic } }
        Behavior on border.color { ColorAnimation { duration: 150; easing.type: Easing.OutCubic } }
        Behavior on border.width { NumberAnimation { duration: 150; easing.type: Easing.OutCubic } }

        Row {
            id: buttonRow
            x: 24
            y: 14
            spacing: 10
            Rectangle {
                objectName: "activeDot"
                visible: button.active
                anchors.verticalCenter: parent.verticalCenter
                width: 10
                height: 10
                radius: 5
                color: "#FF0BBBD8"
            }
            Text {
                text: button.label
                font.family: QiroTheme.fontFamily
                font.pixelSize: 20
                font.weight: Font.Medium
                color: "#FFF4F7F8"
            }
        }
    }

    Rectangle {
        id: card
        objectName: "customerMenuCard"
        anchors.centerIn: parent
        width: 1080
        height: content.implicitHeight + 36 + 32
        scale: menu.cardScale
        radius: 22
        color: "#FF1B1E20"
        border.width: 1
        border.color: "#3DE8EEF0"

        Column {
            id: content
            x: 44
            y: 36
            width: card.width - 2 * 44

            EyebrowLabel {
                objectName: "eyebrow"
                text: "Player-Info"
            }
            Item { width: 1; height: 28 }
            Row {
                width: content.width
                spacing: 44

                Column {
                    id: identity
                    objectName: "identityColumn"
                    width: 300

                    Text {
                        text: "KENNUNG"
                        font.family: QiroTheme.fontFamily
                        font.pixelSize: 18
                        font.weight: Font.Medium
                        font.letterSpacing: 2.0
                        color: "#8CF4F7F8"
                    }
                    Item { width: 1; height: 6 }
                    // A GUID is wider than the box: it continues on a second line rather
                    // than being cut, so the whole Kennung can be read off the screen.
                    Text {
                        objectName: "kennungText"
                        width: 300
                        wrapMode: Text.WrapAtWordBoundaryOrAnywhere
                        text: menu.kennung.toUpperCase()
                        font.family: QiroTheme.monoFontFamily
                        font.pixelSize: 22
                        color: "#FF0BBBD8"
                    }
                    Item { width: 1; height: 20 }
                    Rectangle {
                        objectName: "menuQrCard"
                        width: 264 + 2 * 18
                        height: 264 + 2 * 18
                        radius: 14
                        color: "#FFFCFDFD"
                        border.width: 1
                        border.color: "#3DE8EEF0"
                        QrCode {
                            objectName: "menuQrCode"
                            x: 18
                            y: 18
                            width: 264
                            height: 264
                            quietZone: 10
                            foreground: "#FF121415"
                            background: "#FFFCFDFD"
                            // No code for a missing Kennung.
                            text: menu.kennung === "—" ? "" : menu.kennung.toUpperCase()
                        }
                    }
                    Item { width: 1; height: 20 }
                    Row {
                        spacing: 10
                        StatusDot {
                            anchors.verticalCenter: parent.verticalCenter
                            ok: menu.online
                        }
                        Text {
                            objectName: "onlineText"
                            text: menu.online ? "Online" : "Offline"
                            font.family: QiroTheme.fontFamily
                            font.pixelSize: 20
                            color: menu.online ? "#FF49C451" : "#FFDD3C17"
                        }
                    }
                }

                Column {
                    id: info
                    objectName: "infoColumn"
                    width: content.width - identity.width - 44
                    spacing: 14

                    Repeater {
                        model: menu.infoRows
                        delegate: Row {
                            required property var modelData
                            width: info.width
                            Text {
                                objectName: "infoLabel"
                                width: 210
                                anchors.baseline: value.baseline
                                elide: Text.ElideRight
                                text: modelData.label
                                font.family: QiroTheme.fontFamily
                                font.pixelSize: 18
                                font.weight: Font.Medium
                                color: "#8CF4F7F8"
                            }
                            Text {
                                id: value
                                objectName: "infoValue"
                                width: info.width - 210
                                elide: Text.ElideRight
                                text: modelData.value
                                font.family: QiroTheme.fontFamily
                                font.pixelSize: 20
                                color: "#FFF4F7F8"
                            }
                        }
                    }
                }
            }
            Item { width: 1; height: 28 }
            Rectangle {
                width: content.width
                height: 1
                color: "#24E8EEF0"
            }
            Item { width: 1; height: 20 }
            Item {
                width: content.width
                height: closeButton.implicitHeight

                Row {
                    spacing: 16
                    MenuButton {
                        objectName: "portraitButton"
                        label: "Hochformat"
                        focused: menu.selected === 0
                        active: menu.portrait
                    }
                    MenuButton {
                        objectName: "landscapeButton"
                        label: "Querformat"
                        focused: menu.selected === 1
                        active: !menu.portrait
                    }
                }
                MenuButton {
                    id: closeButton
                    objectName: "closeButton"
                    anchors.right: parent.right
                    label: "Schließen"
                    focused: menu.selected === 2
                }
            }
            Item { width: 1; height: 16 }
            Text {
                objectName: "hintLine"
                text: "Fernbedienung:  ▲▼◀▶ bewegen  ·  OK wählen  ·  Zurück/Info schließt  ·  CH+ Hochformat  ·  CH− Querformat"
                font.family: QiroTheme.fontFamily
                font.pixelSize: 18
                font.weight: Font.Medium
                color: "#8CF4F7F8"
            }
        }
    }
}
