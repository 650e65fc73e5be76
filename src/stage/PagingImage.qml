import QtQuick
import Qiro.Stage

// A picture spot with one or more pages. PagerState decides when a page moves on; this view
// cross-fades to the new page, decodes the neighbouring pages ahead, shows the controls
// (back/forward, page number, zoom) on a tap and opens the full-window viewer.
Item {
    id: root

    property var pages: []
    property int perPageMs: 10000
    property bool soleSpot: false
    property bool autoLoop: false
    property int fit: 1
    property int alignX: 0
    property int alignY: 0
    property int fitFullscreen: 1
    property int alignFullscreenX: 0
    property int alignFullscreenY: 0
    // How long a new page takes to fade in over the old one.
    property int fadeMs: 240

    // The first page is decoded (or has failed).
    readonly property bool ready: pages.length === 0 || _firstShown
    readonly property alias pager: pager
    // The open full-window viewer, or null.
    readonly property Item lightbox: _lightbox

    signal pauseRequested()
    signal resumeRequested()

    property bool _firstShown: false
    property Item _lightbox: null
    property Item _top: slotA

    clip: true

    function openLightbox() {
        if (root._lightbox || root.pages.length === 0)
            return
        const host = root._lightboxHost()
        if (!host)
            return
        pager.openLightbox()
        const box = lightboxComponent.createObject(host, {
            pages: root.pages,
            index: pager.index,
            fit: root.fitFullscreen,
            alignX: root.alignFullscreenX,
            alignY: root.alignFullscreenY
        })
        box.closed.connect(function (index) {
            root._lightbox = null
            pager.lightboxClosed(index)
        })
        root._lightbox = box
    }

    // Where the viewer goes: the layer of the nearest stage that offers one (in the player it
    // lies over the stage, below the shell's system layers, and turns with the stage); the
    // window's content when the picture is shown on its own.
    function _lightboxHost() {
        for (let p = root.parent; p; p = p.parent) {
            if (p.lightboxHost !== undefined && p.lightboxHost)
                return p.lightboxHost
        }
        return root.Window.contentItem
    }

    function _url(i) {
        return i >= 0 && i < root.pages.length ? root.pages[i] : ""
    }

    // The page `index` goes into the slot below the top one, which then fades in above it.
    function _show(index) {
        if (root._top.page === index && root._top.opacity === 1)
            return
        if (fade.running) {
            fade.stop()
            root._top.opacity = 1
        }
        const incoming = root._top === slotA ? slotB : slotA
        const outgoing = root._top
        incoming.page = index
        incoming.opacity = 0
        incoming.z = 1
        outgoing.z = 0
        root._top = incoming
        fade.target = incoming
        fade.outgoing = outgoing
        if (incoming.ready)
            fade.start()
    }

    function _pageDecoded(slot) {
        if (slot.page === pager.index)
            root._firstShown = true
        if (slot === root._top && slot.opacity === 0 && !fade.running)
            fade.start()
    }

    PagerState {
        id: pager
        pageCount: root.pages.length
        perPageMs: root.perPageMs
        soleSpot: root.soleSpot
        autoLoop: root.autoLoop
        onIndexChanged: root._show(index)
        onPauseRequested: root.pauseRequested()
        onResumeRequested: root.resumeRequested()
    }

    onPagesChanged: {
        if (root._lightbox)
            root._lightbox.dismiss()
        root._firstShown = false
        fade.stop()
        slotB.page = -1
        slotA.page = 0
        slotA.opacity = 1
        root._top = slotA
        pager.restart()
    }

    // The viewer belongs to this spot; it goes with it (the region is going away as well).
    Component.onDestruction: {
        if (root._lightbox)
            root._lightbox.destroy()
    }

    FittedImage {
        id: slotA
        objectName: "pageSlotA"
        property int page: 0
        anchors.fill: parent
        source: root._url(page)
        fit: root.fit
        alignX: root.alignX
        alignY: root.alignY
        onReadyChanged: if (ready) root._pageDecoded(slotA)
        Component.onCompleted: if (ready) root._pageDecoded(slotA)
    }

    FittedImage {
        id: slotB
        objectName: "pageSlotB"
        property int page: -1
        anchors.fill: parent
        source: root._url(page)
        fit: root.fit
        alignX: root.alignX
        alignY: root.alignY
        onReadyChanged: if (ready) root._pageDecoded(slotB)
    }

    NumberAnimation {
        id: fade
        property Item outgoing: null
        property: "opacity"
        from: 0
        to: 1
        duration: root.fadeMs
        easing.type: Easing.OutQuad
        // The old page stays fully visible below until the new one covers it, then goes.
        onFinished: {
            if (outgoing && outgoing !== root._top)
                outgoing.page = -1
        }
    }

    // The pages beside the current one, decoded ahead at the same size so that a page
    // change finds them in the image cache.
    Repeater {
        model: pager.neighbours
        delegate: FittedImage {
            required property int modelData
            anchors.fill: parent
            visible: false
            source: root._url(modelData)
            fit: root.fit
            alignX: root.alignX
            alignY: root.alignY
        }
    }

    TapHandler {
        onTapped: pager.controlsVisible ? root.openLightbox() : pager.showControls()
    }

    DragHandler {
        id: swipe
        target: null
        enabled: root.pages.length > 1
        yAxis.enabled: false
        property real lastVelocity: 0
        onCentroidChanged: if (active) lastVelocity = centroid.velocity.x
        onActiveChanged: {
            if (active) {
                lastVelocity = 0
                return
            }
            pager.flip(lastVelocity >= 0 ? -1 : 1)
            pager.showControls()
        }
    }

    Item {
        id: controls
        objectName: "pagerControls"
        anchors.fill: parent
        z: 2
        opacity: pager.controlsVisible ? 1 : 0
        visible: opacity > 0
        enabled: pager.controlsVisible
        Behavior on opacity { NumberAnimation { duration: 180 } }

        PressFeedback {
            objectName: "pagerBack"
            visible: root.pages.length > 1
            width: 52; height: 88
            anchors.left: parent.left
            anchors.leftMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            tapAction: function () { pager.flip(-1); pager.showControls() }
            Rectangle {
                anchors.fill: parent
                radius: 10
                color: Qt.rgba(0, 0, 0, 0.45)
                Text { anchors.centerIn: parent; text: "‹"; color: "white"; font.pixelSize: 34 }
            }
        }

        PressFeedback {
            objectName: "pagerForward"
            visible: root.pages.length > 1
            width: 52; height: 88
            anchors.right: parent.right
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            tapAction: function () { pager.flip(1); pager.showControls() }
            Rectangle {
                anchors.fill: parent
                radius: 10
                color: Qt.rgba(0, 0, 0, 0.45)
                Text { anchors.centerIn: parent; text: "›"; color: "white"; font.pixelSize: 34 }
            }
        }

        Rectangle {
            objectName: "pagerIndicator"
            visible: root.pages.length > 1
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 8
            width: indicatorText.implicitWidth + 2 * 12
            height: indicatorText.implicitHeight + 2 * 4
            radius: 14
            color: Qt.rgba(0, 0, 0, 0.5)
            Text {
                id: indicatorText
                objectName: "pagerIndicatorText"
                anchors.centerIn: parent
                text: (pager.index + 1) + " / " + root.pages.length
                color: "white"
                font.pixelSize: 15
            }
        }

        PressFeedback {
            objectName: "zoomButton"
            width: 52; height: 52
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.margins: 10
            tapAction: function () { root.openLightbox() }
            Rectangle {
                anchors.fill: parent
                radius: 12
                color: Qt.rgba(0, 0, 0, 0.55)
                ZoomIcon { anchors.centerIn: parent; width: 30; height: 30 }
            }
        }
    }

    Component {
        id: lightboxComponent
        LightboxPage {}
    }
}
