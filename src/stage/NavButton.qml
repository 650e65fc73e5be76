import QtQuick
import Qiro.Stage

// A navigation sector's button: its caption from the sector's HTML page, centred, with the
// press feedback and the tap action when the sector has a target. Without a tap action taps
// pass through.
Item {
    id: root
    property url page           // the caption page (local file); empty: no caption
    property real stageScale: 1
    property var tapAction: null

    PressFeedback {
        anchors.fill: parent
        tapAction: root.tapAction
    }
}
