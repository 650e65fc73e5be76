import QtQuick
import Qiro.Stage

// A region's entry animation (numbers 1–10): plays once when `running` first becomes true and
// applies its effect to the region's view placed inside. Other numbers show the view unchanged.
Item {
    id: root
    property int number: 0
    property real canvasW: 0
    property rect regionRect   // canvas units
    property real stageScale: 1
    property bool running: true
    default property alias content: inner.data

    readonly property bool animated: fx.animated
    // The effect has played to its end (or there is none): the view is as the region says.
    readonly property bool done: !fx.animated || fx.t >= 1

    SectorEntryFx {
        id: fx
        number: root.number
        canvasW: root.canvasW
        regionRect: root.regionRect
    }

    // Progress 0 → 1 once over the number's duration, from the moment the page goes on show.
    NumberAnimation {
        id: progress
        target: fx
        property: "t"
        from: 0
        to: 1
        duration: fx.durationMs
    }

    function _startOnce() {
        if (fx.animated && root.running && fx.t === 0 && !progress.running)
            progress.start()
    }
    onRunningChanged: _startOnce()
    Component.onCompleted: _startOnce()

    // Innermost first: opacity, scale about the centre, rotation about the centre, then the
    // offset in stage pixels.
    Item {
        id: inner
        anchors.fill: parent
        opacity: fx.opacity < 1 ? Math.max(0, Math.min(1, fx.opacity)) : 1
        transform: [
            Scale {
                origin.x: inner.width / 2
                origin.y: inner.height / 2
                xScale: fx.scaleX
                yScale: fx.scaleY
            },
            Rotation {
                origin.x: inner.width / 2
                origin.y: inner.height / 2
                angle: fx.rotationDeg
            },
            Translate {
                x: fx.dx * root.stageScale
                y: fx.dy * root.stageScale
            }
        ]
    }
}
