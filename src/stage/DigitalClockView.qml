import QtQuick
import Qiro.Stage

// A clock spot: the local time as a seven-segment display in the bundle's colour, sized to the
// region, changing on the second boundary.
Item {
    id: root
    property color color: "black"
    property real stageScale: 1
    property var now: () => new Date()
    signal ready()

    // Just after the boundary, so that now() is safely in the new second when the timer fires.
    readonly property int _boundarySlackMs: 5
    property bool _reported: false

    // Shows the second now() is in and waits for the next whole second of it. The timer is
    // armed afresh each time from now()'s own milliseconds, so lateness never accumulates.
    function _tick() {
        const t = root.now()
        face.secondOfDay = t.getHours() * 3600 + t.getMinutes() * 60 + t.getSeconds()
        ticker.interval = 1000 - t.getMilliseconds() + root._boundarySlackMs
        ticker.restart()
    }

    function _report() {
        if (!root._reported) {
            root._reported = true
            root.ready()
        }
    }

    SevenSegmentClock {
        id: face
        objectName: "clockFace"
        anchors.fill: parent
        color: root.color
        stageScale: root.stageScale
        onPainted: root._report()
    }

    Timer {
        id: ticker
        repeat: false
        onTriggered: {
            root._tick()
            // A clock still without area by its first tick is never painted; it must not hold
            // up its region.
            if (face.width < 1 || face.height < 1)
                root._report()
        }
    }

    Component.onCompleted: root._tick()
}
