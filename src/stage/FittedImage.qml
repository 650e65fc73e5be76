import QtQuick
import Qiro.Stage

// One picture in its box: fitted by `fit` (0 none, 1 contain, 2 fill, 3 cover, 4 fitWidth,
// 5 fitHeight), placed by alignX/alignY (−1/0/1), clipped to the box. The natural size comes
// from the file header first, so the picture is decoded at the size it is drawn (never larger
// than the file itself). A missing or unreadable file draws nothing; `ready` turns true once
// the picture is decoded or has failed.
Item {
    id: root

    property url source
    property int fit: 1
    property int alignX: 0
    property int alignY: 0

    // Image.Null (no source), Image.Loading, Image.Ready or Image.Error.
    readonly property int status: {
        if (root.source.toString() === "")
            return Image.Null
        if (!geometry.valid)
            return Image.Error
        if (picture.source.toString() === "")
            return Image.Loading // waiting for a box to draw in
        return picture.status === Image.Null ? Image.Loading : picture.status
    }
    readonly property bool ready: status !== Image.Loading
    // Where the picture is drawn, in this item's coordinates (may reach outside the box),
    // on whole pixels.
    readonly property rect paintedRect: geometry.painted
    // The size the picture is decoded at.
    readonly property size decodedSize: picture.sourceSize

    clip: true

    ImageFit {
        id: geometry
        source: root.source
        boxWidth: root.width
        boxHeight: root.height
        fit: root.fit
        alignX: root.alignX
        alignY: root.alignY
    }

    Image {
        id: picture
        objectName: "fittedPicture"
        x: geometry.painted.x
        y: geometry.painted.y
        width: geometry.painted.width
        height: geometry.painted.height
        asynchronous: true
        fillMode: Image.Stretch
        smooth: true
        sourceSize: geometry.decodeSize
        source: geometry.valid && width >= 1 && height >= 1 ? StageImages.url(geometry.source) : ""
    }
}
