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
    readonly property rect paintedRect: Qt.rect(picture.x, picture.y, picture.width, picture.height)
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
        // On whole pixels: a picture decoded at exactly the size it covers is copied to the
        // screen as it is, where a fractional size or position would resample it in every
        // frame (costly while it fades on a renderer without GPU).
        x: Math.round(geometry.painted.x)
        y: Math.round(geometry.painted.y)
        width: Math.round(geometry.painted.x + geometry.painted.width) - x
        height: Math.round(geometry.painted.y + geometry.painted.height) - y
        asynchronous: true
        fillMode: Image.Stretch
        smooth: true
        // Decode at the drawn size, but never beyond the file's own pixels.
        sourceSize: Qt.size(Math.max(1, Math.min(width, geometry.natural.width)),
                            Math.max(1, Math.min(height, geometry.natural.height)))
        source: geometry.valid && width >= 1 && height >= 1 ? StageImages.url(geometry.source) : ""
    }
}
