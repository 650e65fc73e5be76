import QtQuick
import Qiro.Stage

// Draws a StageScreen: a black page with the playlist's design canvas scaled to fit and
// centred (letter-boxed), the layout colour and background picture, every region in ZIndex
// order, and a failed navigation's message over it. Every pointer-down restarts the flyback.
Rectangle {
    id: root
    required property StageScreen stage
    // Raised when files were replaced under unchanged names: image URLs change with it, so
    // decoded copies are read again.
    property int imageEpoch: 0
    // Where a picture spot opens its full-window viewer: by default a layer over this view; the
    // shell hands in its own layer, which lies below its system layers (blackout, console).
    property Item lightboxHost: ownLightboxLayer
    // The design overlay over the stage box (Ctrl+F2, console action).
    property bool designMode: false

    color: "black"

    function imageUrl(url) {
        const text = url ? url.toString() : ""
        if (text === "" || imageEpoch === 0 || !text.startsWith("file:"))
            return text
        return text + "?v=" + imageEpoch
    }

    // The stage starts once the view has a size: the first page's pictures are decoded ahead
    // at the size they are drawn, which needs the scale.
    property bool _started: false
    // A new page replaces the page on show only once its regions have drawn their first spots.
    Component.onCompleted: {
        stage.awaitDrawnPages = true
        _layOut()
    }
    function _layOut() {
        stage.setViewport(width, height)
        if (!_started && width > 0 && height > 0) {
            _started = true
            stage.start()
        }
    }
    onWidthChanged: _layOut()
    onHeightChanged: _layOut()

    PointHandler {
        onActiveChanged: if (active) root.stage.resetFlyback()
    }

    Item {
        id: canvas
        objectName: "stageCanvas"
        readonly property real s: root.stage.scale
        width: Math.round(root.stage.canvasW * s)
        height: Math.round(root.stage.canvasH * s)
        x: Math.round((root.width - width) / 2)
        y: Math.round((root.height - height) / 2)
        clip: true
        visible: root.stage.hasPage

        Rectangle {
            anchors.fill: parent
            color: root.stage.layoutColor
        }

        FittedImage {
            anchors.fill: parent
            source: root.imageUrl(root.stage.backgroundImage)
            fit: 1
            visible: root.stage.backgroundImage.toString() !== ""
        }

        // One row per region of the page on show, then those of a page being prepared: they
        // draw unseen (and take no input) until their page replaces the page on show, keeping
        // their views.
        Repeater {
            model: root.stage.regions
            delegate: RegionView {
                required property bool onShow
                stageScale: canvas.s
                stage: root.stage
                imageUrl: root.imageUrl
                shownOnStage: onShow
                opacity: onShow ? 1 : 0
                enabled: onShow
            }
        }

        // Pooled web and video views, drawn above every region; each lives as long as its row.
        Item {
            objectName: "warmPoolLayer"
            anchors.fill: parent
            z: 100000

            Repeater {
                model: root.stage.poolSlots
                delegate: PooledSlotView {
                    stage: root.stage
                }
            }
        }
    }

    // Over the stage box, below the lightbox; takes every tap while shown.
    Loader {
        objectName: "designOverlayLoader"
        x: canvas.x
        y: canvas.y
        width: canvas.width
        height: canvas.height
        z: 0.5
        active: root.designMode && root.stage.hasPage
        sourceComponent: DesignOverlay {
            stage: root.stage
            content: canvas
        }
    }

    Item {
        id: ownLightboxLayer
        anchors.fill: parent
        z: 1
    }

    Text {
        objectName: "stageError"
        anchors.centerIn: parent
        visible: root.stage.error !== ""
        text: root.stage.error
        color: "#FFE09A3C"
        font.pixelSize: 16
    }
}
