import QtQuick
import Qiro.Ui
import Qiro.App

// The player's one screen, drawn from the state of the shell's parts (screen, identity, content). Layers, bottom to top: stage, the
// stage's full-window picture viewer, boot overlay, blackout, offline dot, diagnostics HUD, support console, customer menu, the
// long-press corner and the toast. The whole stack turns with the shell's quarter turns and
// sits inside the capture boundary that screenshots are taken of. Every key goes to the shell.
FocusScope {
    id: view
    required property PlayerShell shell

    focus: true
    Keys.onPressed: (event) => {
        event.accepted = view.shell.handleKey(event.key, event.modifiers, true, event.isAutoRepeat)
    }
    // The boot or registration screen stays up until the stage shows its first page (or says
    // that it cannot, or 5 s have passed): it never gives way to a stage with nothing on it yet.
    readonly property string shellBootState: view.shell.screen.bootState
    readonly property bool stageShowing: {
        const stage = view.shell.content.stage
        return stage !== null && (stage.hasPage || stage.error !== "")
    }
    property bool firstPageAwaited: true
    property string heldState: "splash"
    onShellBootStateChanged: {
        if (shellBootState !== "ready") {
            firstPageAwaited = true
            heldState = shellBootState
        }
    }
    onStageShowingChanged: if (stageShowing) firstPageAwaited = false
    readonly property string overlayState: firstPageAwaited && !stageShowing && shellBootState === "ready"
                                           ? heldState : shellBootState
    Timer {
        running: view.firstPageAwaited && view.shellBootState === "ready"
        interval: 5000
        onTriggered: view.firstPageAwaited = false
    }

    onWidthChanged: shell.setWindowSize(width, height)
    onHeightChanged: shell.setWindowSize(width, height)
    Component.onCompleted: {
        shell.setWindowSize(width, height)
        shell.captureItem = captureBoundary
        forceActiveFocus()
    }

    Rectangle {
        anchors.fill: parent
        color: QiroTheme.material.pageBackground
    }

    Item {
        id: captureBoundary
        objectName: "captureBoundary"
        anchors.fill: parent
        clip: true

        Item {
            id: stack
            objectName: "rotatedStack"
            readonly property bool sideways: view.shell.screen.quarterTurns % 2 === 1
            anchors.centerIn: parent
            width: sideways ? parent.height : parent.width
            height: sideways ? parent.width : parent.height
            rotation: view.shell.screen.quarterTurns * 90

            // The stage of the loaded library: a new stage object builds a fresh view.
            Item {
                id: stageSlot
                objectName: "stageSlot"
                anchors.fill: parent
                visible: view.shell.content.hasLibrary
                Repeater {
                    model: view.shell.content.stage ? [view.shell.content.stage] : []
                    // A stage view that fails to build leaves a dark box, never the overlay.
                    delegate: SafeLoader {
                        id: stageLoader
                        required property var modelData
                        width: stageSlot.width
                        height: stageSlot.height
                        source: Qt.resolvedUrl("qrc:/Qiro/Stage/StageView.qml")
                        properties: ({ stage: modelData, imageEpoch: view.shell.content.imageEpoch,
                                       lightboxHost: lightboxLayer,
                                       designMode: view.shell.screen.designOverlay })
                        // The design overlay (Ctrl+F2, console) follows the screen state live.
                        Binding {
                            target: stageLoader.item
                            property: "designMode"
                            value: view.shell.screen.designOverlay
                            when: stageLoader.item !== null
                        }
                    }
                }
            }

            // A picture spot's full-window viewer opens here: over the stage, turned with it,
            // and below every layer of the player itself.
            Item {
                id: lightboxLayer
                objectName: "lightboxLayer"
                anchors.fill: parent
                visible: stageSlot.visible
            }

            BootOverlay {
                id: bootOverlay
                objectName: "bootOverlay"
                anchors.fill: parent
                bootState: view.overlayState
                mode: view.shell.screen.registerMode
                kennung: view.shell.identity.kennung
                status: view.shell.screen.statusText
                waitText: view.shell.identity.waitText
                progress: view.shell.identity.progress
                progressText: view.shell.identity.progressText
            }

            // Outside operating hours: black over the stage, its picture viewer and the boot
            // overlay, below the player's own panels (console, menu, toast); it takes no pointer
            // input, so the console corner still answers.
            Rectangle {
                objectName: "blackout"
                anchors.fill: parent
                color: "black"
                opacity: view.shell.screen.blackout ? 1 : 0
                visible: opacity > 0
                Behavior on opacity { NumberAnimation { duration: 280 } }
            }

            // The last sync failed after an earlier one had succeeded.
            Item {
                objectName: "offlineDot"
                x: 28
                y: 28
                width: 24
                height: 24
                visible: view.shell.identity.offlineDot
                Repeater {
                    // A soft red glow around the dot.
                    model: 6
                    Rectangle {
                        required property int index
                        readonly property real spread: 18 * (index + 1) / 6
                        anchors.centerIn: parent
                        width: 24 + 2 * spread
                        height: width
                        radius: width / 2
                        color: QiroTheme.red
                        opacity: 0.9 * 0.16 * (1 - index / 6)
                    }
                }
                Rectangle {
                    anchors.fill: parent
                    radius: 12
                    color: QiroTheme.red
                }
            }

            // The diagnostics HUD, 24 px from the top-left corner; it cross-fades in and out
            // and takes no pointer input.
            SupportLayer {
                id: hudSlot
                objectName: "hudSlot"
                x: 24
                y: 24
                width: content ? content.width : 0
                height: content ? content.height : 0
                enabled: false
                shown: view.shell.screen.hudVisible
                object: view.shell.hud
                propertyName: "hud"
                viewUrl: "qrc:/Qiro/Support/DiagnosticsHudView.qml"
            }
            // The support console over everything but the menu, the corner and the toast
            // (the blackout included); it fades in growing from 98.5 % and out the same way.
            SupportLayer {
                id: consoleSlot
                objectName: "consoleSlot"
                anchors.fill: parent
                shown: view.shell.screen.consoleOpen
                object: view.shell.supportConsole
                propertyName: "console"
                viewUrl: "qrc:/Qiro/Support/SupportConsoleView.qml"
                fillsSlot: true
                scale: 0.985 + 0.015 * opacity
            }
            Item {
                id: menuSlot
                objectName: "menuSlot"
                anchors.fill: parent
                visible: view.shell.screen.menuOpen
                CustomerMenu {
                    objectName: "customerMenu"
                    anchors.fill: parent
                    kennung: view.shell.identity.kennung
                    online: view.shell.online
                    infoRows: view.shell.customerInfoRows
                    selected: view.shell.screen.menuSelection
                    portrait: view.shell.screen.quarterTurns === 1
                }
            }

            // The console corner: a long press on the top-left 80 × 80 opens or closes the
            // console. The handler only watches (a passive grab), so a short tap there still
            // reaches whatever lies below, a navigation button of the stage for instance. A press
            // that moves away counts as no long press.
            Item {
                objectName: "consoleCorner"
                x: 0
                y: 0
                width: 80
                height: 80
                PointHandler {
                    id: cornerPoint
                    objectName: "consoleCornerHandler"
                    acceptedButtons: Qt.LeftButton
                }
                Timer {
                    interval: Qt.styleHints.mousePressAndHoldInterval
                    running: cornerPoint.active
                             && Math.abs(cornerPoint.point.position.x - cornerPoint.point.pressPosition.x) < Qt.styleHints.startDragDistance
                             && Math.abs(cornerPoint.point.position.y - cornerPoint.point.pressPosition.y) < Qt.styleHints.startDragDistance
                    onTriggered: view.shell.toggleConsole()
                }
            }

            Toast {
                objectName: "toast"
                anchors.horizontalCenter: parent.horizontalCenter
                maxWidth: parent.width * 0.6
                text: view.shell.screen.toastText
                shown: view.shell.screen.toastVisible
            }
        }
    }
}
