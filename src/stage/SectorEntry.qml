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

    Item {
        id: inner
        anchors.fill: parent
    }
}
