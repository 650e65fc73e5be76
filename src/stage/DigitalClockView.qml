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

    Component.onCompleted: root.ready()
}
