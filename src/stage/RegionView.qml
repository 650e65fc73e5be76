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
    // On whole pixels, edges rounded so that neighbouring regions meet without a gap.
    x: Math.round(region.left * stageScale)
    y: Math.round(region.top * stageScale)
    width: Math.round((region.left + region.width) * stageScale) - x
    height: Math.round((region.top + region.height) * stageScale) - y
    rotation: region.rotation
    opacity: region.opacity < 1 ? region.opacity : 1

    Rectangle {
        anchors.fill: parent
        color: box.region.color
    }

    Image {
        anchors.fill: parent
        visible: source.toString() !== ""
        source: StageImages.url(box.imageUrl(box.region.backgroundImage))
        fillMode: Image.Stretch
        asynchronous: true
        sourceSize.width: Math.max(1, width)
        sourceSize.height: Math.max(1, height)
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
