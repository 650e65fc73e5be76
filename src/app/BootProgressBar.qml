import QtQuick

// A thin rounded progress bar. `progress` is a number 0…1 (clamped) or null/undefined/negative
// for "unknown": then a short bar runs across the track in a loop. A known value animates to
// each new value.
Rectangle {
    id: bar
    property var progress: null

    readonly property bool determinate: typeof progress === "number" && !isNaN(progress) && progress >= 0
    readonly property real fraction: determinate ? Math.max(0, Math.min(1, progress)) : 0

    radius: height / 2
    color: "#FF23272A"
    clip: true

    Rectangle {
        objectName: "progressFill"
        visible: bar.determinate
        height: bar.height
        radius: bar.radius
        color: "#FF0BBBD8"
        width: bar.width * bar.fraction
        Behavior on width {
            NumberAnimation { duration: 400; easing.type: Easing.OutQuad }
        }
    }

    Rectangle {
        id: runner
        visible: !bar.determinate
        width: bar.width * 0.3
        height: bar.height
        radius: bar.radius
        color: "#FF0BBBD8"
        NumberAnimation on x {
            running: runner.visible
            loops: Animation.Infinite
            from: -runner.width
            to: bar.width
            duration: 1400
            easing.type: Easing.InOutQuad
        }
    }
}
