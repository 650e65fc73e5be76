import QtQuick
import Qiro.Stage

// One region of the layout: its box with colour and background picture, and its content (the
// region's sequencer, or a navigation sector's button with its caption), turned and faded as
// the layout says, and played in with its entry animation when its page goes on show.
// Its values are the roles of a StageScreen's region row.
Item {
    id: box
    required property string regionId
    required property rect rect          // canvas units
    required property color fillColor
    required property url backgroundImage
    required property bool navSector
    required property url navPage
    required property bool tappable
    required property real regionRotation
    required property real regionOpacity
    required property int animation
    required property RegionContent content
    required property int order
    required property real stageScale
    required property StageScreen stage
    property var imageUrl: (url) => url
    // False while the region belongs to a page prepared unseen: its entry animation waits.
    property bool shownOnStage: true

    objectName: "region:" + regionId
    z: order
    // On whole pixels, edges rounded so that neighbouring regions meet without a gap.
    x: Math.round(rect.x * stageScale)
    y: Math.round(rect.y * stageScale)
    width: Math.round((rect.x + rect.width) * stageScale) - x
    height: Math.round((rect.y + rect.height) * stageScale) - y

    SectorEntry {
        anchors.fill: parent
        number: box.animation
        canvasW: box.stage ? box.stage.canvasW : 0
        regionRect: box.rect
        stageScale: box.stageScale
        running: box.shownOnStage

        Item {
            id: body
            width: box.width
            height: box.height
            rotation: box.regionRotation
            opacity: box.regionOpacity < 1 ? box.regionOpacity : 1

            Rectangle {
                anchors.fill: parent
                color: box.fillColor
            }

            Image {
                anchors.fill: parent
                visible: source.toString() !== ""
                source: StageImages.url(box.imageUrl(box.backgroundImage))
                fillMode: Image.Stretch
                asynchronous: true
                sourceSize.width: Math.max(1, width)
                sourceSize.height: Math.max(1, height)
            }

            Loader {
                anchors.fill: parent
                active: box.content !== null
                sourceComponent: RegionContentView {
                    content: box.content
                    imageUrl: box.imageUrl
                }
            }

            Loader {
                anchors.fill: parent
                active: box.navSector
                sourceComponent: NavButton {
                    page: box.imageUrl(box.navPage)
                    stageScale: box.stageScale
                    tapAction: box.tappable ? (() => box.stage.tapSector(box.regionId)) : null
                }
            }
        }
    }
}
