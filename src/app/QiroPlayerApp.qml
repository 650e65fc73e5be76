import QtQuick
import QtQuick.Window
import QtQuick.Controls.Material
import Qiro.Ui
import Qiro.App

// The application root. Its only screen is the player shell's view. In kiosk mode the mouse
// pointer is hidden over the whole window, except while the design overlay is shown: it
// follows the pointer with its crosshair.
Window {
    id: app
    property bool kiosk: true
    property PlayerShell shell: null

    title: "QIRO Player"
    color: QiroTheme.material.pageBackground
    width: 1280
    height: 720
    visible: false

    Material.theme: Material.Dark
    Material.accent: QiroTheme.material.primary
    Material.primary: QiroTheme.material.primary
    Material.background: QiroTheme.material.pageBackground
    Material.foreground: QiroTheme.material.contentOnSurface

    SafeLoader {
        id: home
        anchors.fill: parent
        properties: ({ shell: app.shell })
        source: app.shell ? Qt.resolvedUrl("PlayerShellView.qml") : Qt.resolvedUrl("Splash.qml")
    }

    MouseArea {
        objectName: "pointerHider"
        anchors.fill: parent
        visible: !(app.shell && app.shell.screen && app.shell.screen.designOverlay)
        acceptedButtons: Qt.NoButton
        hoverEnabled: app.kiosk
        cursorShape: app.kiosk ? Qt.BlankCursor : Qt.ArrowCursor
    }
}
