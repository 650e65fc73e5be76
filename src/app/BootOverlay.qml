import QtQuick
import QtQuick.Shapes
import Qiro.Ui
import Qiro.App

// The screen in front of the player while it boots: a splash with the product logo and a
// progress bar, or the registration screen with the Kennung as text and QR code, the network
// state and what the player is waiting for. In "ready" it fades out and lets every pointer
// event through to the player below.
//
// Everything is laid out on a virtual canvas (1080 units high in landscape, 1920 in portrait)
// that is scaled to the overlay's height.
Item {
    id: overlay

    property string bootState: "splash"   // "splash", "register" or "ready"
    property string mode: "onboarding"    // "onboarding" or "info"
    property string kennung: "—"
    property string status: ""
    property string waitText: ""
    property var progress: null           // a number 0…1, or null/undefined for none
    property string progressText: ""

    readonly property bool shown: bootState !== "ready"
    readonly property bool hasProgress: typeof progress === "number" && !isNaN(progress)
    readonly property bool portrait: height > width
    readonly property real canvasHeight: portrait ? 1920 : 1080
    readonly property real canvasWidth: height > 0 ? canvasHeight * width / height : canvasHeight * 16 / 9
    readonly property real canvasScale: height / canvasHeight

    // Opacity changes fade over 280 ms, except that the splash gives way to the first page at
    // once: the page is fully drawn by then, and a fade would only hold it back.
    visible: opacity > 0
    enabled: shown
    property string _lastState: ""
    function _follow() {
        fade.enabled = _lastState !== "" && _lastState !== "splash"
        opacity = bootState !== "ready" ? 1 : 0 // not `shown`: its binding may not have followed yet
        _lastState = bootState
    }
    onBootStateChanged: _follow()
    Component.onCompleted: _follow()
    Behavior on opacity {
        id: fade
        NumberAnimation { duration: 280 }
    }

    // Swallows every pointer event while the overlay is up.
    MouseArea {
        anchors.fill: parent
        enabled: overlay.shown
        acceptedButtons: Qt.AllButtons
        onWheel: (wheel) => wheel.accepted = true
    }

    NetProbe {
        id: probe
        running: overlay.bootState === "register"
    }

    Item {
        id: canvas
        width: overlay.canvasWidth
        height: overlay.canvasHeight
        scale: overlay.canvasScale
        transformOrigin: Item.TopLeft

        Shape {
            anchors.fill: parent
            ShapePath {
                strokeColor: "transparent"
                fillGradient: RadialGradient {
                    centerX: canvas.width / 2
                    centerY: 0
                    centerRadius: 1.2 * Math.min(canvas.width, canvas.height)
                    focalX: centerX
                    focalY: centerY
                    focalRadius: 0
                    GradientStop { position: 0; color: "#FF121415" }
                    GradientStop { position: 1; color: "#FF0A0C0D" }
                }
                startX: 0; startY: 0
                PathLine { x: canvas.width; y: 0 }
                PathLine { x: canvas.width; y: canvas.height }
                PathLine { x: 0; y: canvas.height }
                PathLine { x: 0; y: 0 }
            }
        }

        // Splash: logo, progress bar, status line; fades in sliding up after a short wait. A
        // start from the local store usually has its first page ready before that: the screen
        // then goes from the plain background straight to the content, and the boot spends no
        // frames on an intro nobody sees.
        Item {
            id: splash
            objectName: "splash"
            anchors.fill: parent
            visible: overlay.bootState === "splash"

            property real lift: 14
            onVisibleChanged: {
                intro.stop()
                splashColumn.opacity = 0
                if (visible)
                    introWait.restart()
                else
                    introWait.stop()
            }
            Component.onCompleted: if (visible) introWait.start()

            Timer {
                id: introWait
                interval: 500
                onTriggered: intro.start()
            }

            ParallelAnimation {
                id: intro
                NumberAnimation { target: splashColumn; property: "opacity"; from: 0; to: 1; duration: 380; easing.type: Easing.OutCubic }
                NumberAnimation { target: splash; property: "lift"; from: 14; to: 0; duration: 380; easing.type: Easing.OutCubic }
            }

            Column {
                id: splashColumn
                objectName: "splashColumn"
                anchors.horizontalCenter: parent.horizontalCenter
                y: (parent.height - height) / 2 + splash.lift
                opacity: 0
                // Hidden, it draws nothing and its progress runner stands still.
                visible: opacity > 0

                Image {
                    anchors.horizontalCenter: parent.horizontalCenter
                    height: 110
                    fillMode: Image.PreserveAspectFit
                    source: "qrc:/branding/qiroboard-logo-white.png"
                    // Decoded off the UI thread while the splash waits to come in.
                    asynchronous: true
                    mipmap: true
                }
                Item { width: 1; height: 60 }
                BootProgressBar {
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: 380
                    height: 4
                    progress: overlay.progress
                }
                Item { width: 1; height: 24 }
                Text {
                    objectName: "splashStatus"
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: overlay.hasProgress ? overlay.progressText : overlay.status
                    font.family: QiroTheme.fontFamily
                    font.pixelSize: 22
                    color: "#FFA9B2B6"
                }
            }
        }

        // Registration: what to do, the Kennung as text and QR code, the network state.
        Item {
            id: registration
            objectName: "registration"
            visible: overlay.bootState === "register"
            anchors.fill: parent
            anchors.leftMargin: overlay.portrait ? 90 : 120
            anchors.rightMargin: overlay.portrait ? 90 : 120
            anchors.topMargin: overlay.portrait ? 140 : 110
            anchors.bottomMargin: overlay.portrait ? 160 : 120

            readonly property bool onboarding: overlay.mode === "onboarding"
            readonly property real columnWidth: overlay.portrait ? width : width - 64 - qrCard.width
            readonly property real groupHeight: overlay.portrait ? info.height + 56 + qrCard.height
                                                                 : Math.max(info.height, qrCard.height)

            Column {
                id: info
                objectName: "registrationColumn"
                width: registration.columnWidth
                x: 0
                y: overlay.portrait ? (registration.height - registration.groupHeight) / 2
                                    : (registration.height - height) / 2

                EyebrowLabel {
                    objectName: "eyebrow"
                    text: registration.onboarding ? "Geräteeinrichtung" : "Geräte-Kennung"
                }
                Item { width: 1; height: 18 }
                Text {
                    objectName: "headline"
                    width: info.width
                    wrapMode: Text.Wrap
                    lineHeight: 1.1
                    text: registration.onboarding ? "Dieses Display ist noch keiner Playlist zugewiesen."
                                                  : "Kennung dieses Displays."
                    font.family: QiroTheme.fontFamily
                    font.pixelSize: 60
                    font.weight: Font.Bold
                    color: "#FFF4F7F8"
                }
                Item { width: 1; height: 30 }
                KennungCard {
                    objectName: "kennungCard"
                    maxWidth: info.width
                    kennung: overlay.kennung
                }
                Item { width: 1; height: 24 }
                Text {
                    objectName: "hint"
                    width: info.width
                    wrapMode: Text.Wrap
                    text: registration.onboarding
                          ? "Diese Kennung im QiroBoard-Portal unter „Geräte\" eintragen und eine Playlist zuweisen."
                          : "Die Kennung-Info lässt sich über die Support-Konsole wieder ausblenden."
                    font.family: QiroTheme.fontFamily
                    font.pixelSize: 24
                    color: "#FFA9B2B6"
                }
                Item { width: 1; height: 24 }
                NetworkStatus {
                    width: info.width
                    hasNetwork: probe.hasNetwork
                    serverReachable: probe.serverReachable
                    hostName: probe.hostName
                    ipAddress: probe.ipAddress
                }
                Column {
                    visible: registration.onboarding || overlay.hasProgress
                    Item { width: 1; height: 24 }
                    BootProgressBar {
                        width: 240
                        height: 3
                        progress: overlay.progress
                    }
                    Item { width: 1; height: 12 }
                    Text {
                        objectName: "waitLine"
                        width: info.width
                        wrapMode: Text.Wrap
                        text: overlay.hasProgress ? overlay.progressText : overlay.waitText
                        font.family: QiroTheme.fontFamily
                        font.pixelSize: 18
                        color: "#FFA9B2B6"
                    }
                }
            }

            QrCard {
                id: qrCard
                kennung: overlay.kennung
                x: overlay.portrait ? (registration.width - width) / 2 : registration.width - width
                y: overlay.portrait ? info.y + info.height + 56 : (registration.height - height) / 2
            }
        }

        // Footer: maker logo and product line; never takes pointer input.
        Item {
            objectName: "footer"
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.leftMargin: overlay.portrait ? 90 : 120
            anchors.rightMargin: overlay.portrait ? 90 : 120
            anchors.bottomMargin: 48
            height: 60

            Image {
                anchors.left: parent.left
                anchors.verticalCenter: parent.verticalCenter
                height: 60
                fillMode: Image.PreserveAspectFit
                source: "qrc:/branding/qzt-logo-white.png"
                asynchronous: true // decoded off the UI thread while the window comes up
                mipmap: true
                opacity: 0.9
            }
            Text {
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                text: "QiroBoard · korvalinstudio"
                font.family: QiroTheme.fontFamily
                font.pixelSize: 18
                color: "#8CF4F7F8"
            }
        }
    }
}
