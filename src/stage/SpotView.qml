import QtQuick
import Qiro.Stage

// The view of one spot by its kind. Image spots page through their pictures; kinds whose
// views are not part of the player yet draw nothing and are ready at once, like a view that
// cannot load. Ready is reported after the first frame in which the view was drawn (and, for
// images, once the first page is decoded).
Item {
    id: root
    required property var spot
    property var imageUrl: (url) => url
    signal ready()
    signal pauseRequested()
    signal resumeRequested()

    property bool _contentReady: spot.kind !== "img" || (pager.item && pager.item.ready)
    property bool _reported: false

    // Counts drawn frames once the content is ready; the second tick comes after a frame
    // that showed it.
    FrameAnimation {
        running: root._contentReady && !root._reported
        onTriggered: {
            if (currentFrame >= 2) {
                root._reported = true
                root.ready()
            }
        }
    }

    Loader {
        id: pager
        anchors.fill: parent
        active: root.spot.kind === "img"
        sourceComponent: PagingImage {
            pages: root.spot.pages.map(p => root.imageUrl(p))
            perPageMs: root.spot.perPageSec * 1000
            soleSpot: root.spot.soleSpot
            autoLoop: root.spot.loop
            fit: root.spot.fit
            alignX: root.spot.alignX
            alignY: root.spot.alignY
            fitFullscreen: root.spot.fitFullscreen
            alignFullscreenX: root.spot.alignFullscreenX
            alignFullscreenY: root.spot.alignFullscreenY
            onPauseRequested: root.pauseRequested()
            onResumeRequested: root.resumeRequested()
        }
    }
}
