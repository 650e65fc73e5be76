import QtQuick
import Qiro.Stage

// The full-window viewer of a paging picture: the page on a dark veil, zoomable 1–4× (pinch,
// double tap) and pannable while zoomed, paged by swipes and buttons while not zoomed. A tap
// beside the picture, the close button or 45 s without a touch close it; `closed(index)`
// tells the pager which page to continue from. It is created in the stage's viewer layer (or
// over the window's content when no stage offers one) and destroys itself after fading out.
Item {
    id: root
    objectName: "lightbox"

    property var pages: []
    property int index: 0
    property int fit: 1
    property int alignX: 0
    property int alignY: 0
    property int fadeMs: 120
    // The current zoom factor (1 = the whole page).
    readonly property real zoom: flick.width > 0 ? flick.contentWidth / flick.width : 1
    readonly property bool zoomed: zoom > 1.01
    readonly property alias idle: idle
    property bool _closing: false
    property Item _top: slotA

    signal closed(int index)

    anchors.fill: parent
    z: 10000
    opacity: 0
    Component.onCompleted: {
        slotA.page = root.index
        opacity = 1
        idle.touch()
    }
    Behavior on opacity { NumberAnimation { duration: root.fadeMs } }

    // Closes on the current page.
    function close() { root._finish(root.index) }
    // Closes without choosing a page (the pager keeps its own).
    function dismiss() { root._finish(-1) }

    function _finish(result) {
        if (root._closing)
            return
        root._closing = true
        idle.stop()
        root.enabled = false
        root.closed(result)
        root.opacity = 0
        destroyTimer.start()
    }

    function flip(delta) {
        if (root.pages.length < 2 || root._closing)
            return
        root._resetZoom()
        const next = ((root.index + delta) % root.pages.length + root.pages.length) % root.pages.length
        root.index = next
        const incoming = root._top === slotA ? slotB : slotA
        const outgoing = root._top
        if (slide.running) {
            slide.stop()
            outgoing.opacity = 1
            outgoing.x = 0
        }
        incoming.page = next
        incoming.opacity = 0
        incoming.z = 1
        outgoing.z = 0
        root._top = incoming
        slide.outgoing = outgoing
        slide.incoming = incoming
        slide.fromX = delta * 0.06 * incoming.width
        slide.start()
    }

    function toggleZoomAt(x, y) {
        if (root.zoomed) {
            root._resetZoom()
        } else {
            // x, y in content coordinates: keep that point under the finger.
            flick.resizeContent(flick.width * 2.5, flick.height * 2.5, Qt.point(x, y))
            flick.returnToBounds()
        }
    }

    function _resetZoom() {
        flick.resizeContent(flick.width, flick.height, Qt.point(0, 0))
        flick.contentX = 0
        flick.contentY = 0
    }

    function _url(i) {
        return i >= 0 && i < root.pages.length ? root.pages[i] : ""
    }

    Timer {
        id: destroyTimer
        interval: root.fadeMs + 20
        onTriggered: root.destroy()
    }

    LightboxState {
        id: idle
        onIdleClosed: root.close()
    }

    Rectangle {
        anchors.fill: parent
        color: "#EB000000"
    }

    // Swallows everything the viewer does not use, so nothing below reacts.
    MouseArea {
        anchors.fill: parent
        hoverEnabled: false
    }

    Flickable {
        id: flick
        objectName: "lightboxFlick"
        anchors.fill: parent
        contentWidth: width
        contentHeight: height
        interactive: root.zoomed
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        onWidthChanged: root._resetZoom()
        onHeightChanged: root._resetZoom()

        PinchArea {
            width: Math.max(flick.contentWidth, flick.width)
            height: Math.max(flick.contentHeight, flick.height)

            property real startWidth: 0
            property real startHeight: 0
            onPinchStarted: {
                startWidth = flick.contentWidth
                startHeight = flick.contentHeight
                idle.touch()
            }
            onPinchUpdated: function (pinch) {
                const w = Math.max(1, Math.min(4, startWidth * pinch.scale / flick.width)) * flick.width
                const h = w / flick.width * flick.height
                flick.contentX += pinch.previousCenter.x - pinch.center.x
                flick.contentY += pinch.previousCenter.y - pinch.center.y
                flick.resizeContent(w, h, pinch.center)
            }
            onPinchFinished: flick.returnToBounds()

            Item {
                id: canvas
                width: flick.width
                height: flick.height
                scale: root.zoom
                transformOrigin: Item.TopLeft

                FittedImage {
                    id: slotA
                    objectName: "lightboxSlotA"
                    property int page: -1
                    width: canvas.width
                    height: canvas.height
                    source: root._url(page)
                    fit: root.fit
                    alignX: root.alignX
                    alignY: root.alignY
                }
                FittedImage {
                    id: slotB
                    objectName: "lightboxSlotB"
                    property int page: -1
                    width: canvas.width
                    height: canvas.height
                    source: root._url(page)
                    fit: root.fit
                    alignX: root.alignX
                    alignY: root.alignY
                }
            }

            MouseArea {
                id: gestures
                objectName: "lightboxGestures"
                anchors.fill: parent
                property real pressX: 0
                property real lastX: 0
                property real lastTime: 0
                property real velocity: 0
                property bool swiping: false
                property point tapAt

                onPressed: function (mouse) {
                    pressX = mouse.x
                    lastX = mouse.x
                    lastTime = Date.now()
                    velocity = 0
                    swiping = false
                }
                onPositionChanged: function (mouse) {
                    const now = Date.now()
                    if (now > lastTime)
                        velocity = (mouse.x - lastX) / (now - lastTime) * 1000
                    lastX = mouse.x
                    lastTime = now
                    if (Math.abs(mouse.x - pressX) > 24)
                        swiping = true
                }
                onReleased: function (mouse) {
                    if (swiping && !root.zoomed && root.pages.length > 1)
                        root.flip(velocity >= 0 ? -1 : 1)
                }
                onClicked: function (mouse) {
                    if (swiping)
                        return
                    tapAt = Qt.point(mouse.x, mouse.y)
                    singleTap.restart()
                }
                onDoubleClicked: function (mouse) {
                    singleTap.stop()
                    root.toggleZoomAt(mouse.x, mouse.y)
                }
            }
        }
    }

    // A single tap waits out the double-tap interval; then, beside the picture, it closes.
    Timer {
        id: singleTap
        interval: 260
        onTriggered: {
            const r = root._top.paintedRect
            const x = gestures.tapAt.x / root.zoom
            const y = gestures.tapAt.y / root.zoom
            if (x < r.x || y < r.y || x > r.x + r.width || y > r.y + r.height)
                root.close()
        }
    }

    // A new page fades in sliding from the side it comes from; the old one goes after.
    ParallelAnimation {
        id: slide
        property Item incoming: null
        property Item outgoing: null
        property real fromX: 0
        NumberAnimation {
            target: slide.incoming; property: "opacity"
            from: 0; to: 1; duration: 200; easing.type: Easing.OutCubic
        }
        NumberAnimation {
            target: slide.incoming; property: "x"
            from: slide.fromX; to: 0; duration: 200; easing.type: Easing.OutCubic
        }
        onFinished: {
            if (slide.outgoing && slide.outgoing !== root._top)
                slide.outgoing.page = -1
        }
    }

    // Every pointer-down anywhere restarts the idle time, then goes on to its real target.
    MouseArea {
        anchors.fill: parent
        z: 100
        onPressed: function (mouse) {
            idle.touch()
            mouse.accepted = false
        }
    }

    Item {
        anchors.fill: parent
        z: 50
        visible: root.pages.length > 1

        PressFeedback {
            objectName: "lightboxBack"
            width: 72; height: 72
            anchors.left: parent.left
            anchors.leftMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            tapAction: function () { root.flip(-1) }
            Rectangle {
                anchors.fill: parent
                radius: width / 2
                color: Qt.rgba(0, 0, 0, 0.45)
                Text { anchors.centerIn: parent; text: "‹"; color: "white"; font.pixelSize: 44 }
            }
        }

        PressFeedback {
            objectName: "lightboxForward"
            width: 72; height: 72
            anchors.right: parent.right
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            tapAction: function () { root.flip(1) }
            Rectangle {
                anchors.fill: parent
                radius: width / 2
                color: Qt.rgba(0, 0, 0, 0.45)
                Text { anchors.centerIn: parent; text: "›"; color: "white"; font.pixelSize: 44 }
            }
        }

        Rectangle {
            objectName: "lightboxIndicator"
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 24
            width: lightboxIndicatorText.implicitWidth + 2 * 20
            height: lightboxIndicatorText.implicitHeight + 2 * 8
            radius: 20
            color: Qt.rgba(0, 0, 0, 0.5)
            Text {
                id: lightboxIndicatorText
                objectName: "lightboxIndicatorText"
                anchors.centerIn: parent
                text: (root.index + 1) + " / " + root.pages.length
                color: "white"
                font.pixelSize: 22
            }
        }
    }

    PressFeedback {
        objectName: "lightboxClose"
        z: 50
        width: 56; height: 56
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.margins: 16
        tapAction: function () { root.close() }
        Rectangle {
            anchors.fill: parent
            radius: width / 2
            color: Qt.rgba(0, 0, 0, 0.45)
            Text { anchors.centerIn: parent; text: "✕"; color: "white"; font.pixelSize: 26 }
        }
    }
}
