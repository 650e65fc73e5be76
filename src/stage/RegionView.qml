import QtQuick
import Qiro.Stage

// One region of the layout: its box with colour and background picture, and its content (the
// region's sequencer, or a navigation sector's tap area), turned and faded as the layout says.
Item {
    id: box
    required property var region
    required property real stageScale
    required property StageScreen stage
    property var imageUrl: (url) => url

    objectName: "region:" + region.id
    x: region.left * stageScale
    y: region.top * stageScale
    width: region.width * stageScale
    height: region.height * stageScale
    rotation: region.rotation
    opacity: region.opacity < 1 ? region.opacity : 1

    Rectangle {
        anchors.fill: parent
        color: box.region.color
    }

    Image {
        anchors.fill: parent
        visible: source.toString() !== ""
        source: box.imageUrl(box.region.backgroundImage)
        fillMode: Image.Stretch
        asynchronous: true
        sourceSize.width: Math.max(1, Math.ceil(width))
        sourceSize.height: Math.max(1, Math.ceil(height))
    }

    Loader {
        anchors.fill: parent
        active: box.region.content !== null && box.region.content !== undefined
        sourceComponent: RegionContentView {
            content: box.region.content
            imageUrl: box.imageUrl
        }
    }

    MouseArea {
        anchors.fill: parent
        enabled: box.region.navSector && box.region.tappable
        visible: enabled
        onClicked: box.stage.tapSector(box.region.id)
    }
}
