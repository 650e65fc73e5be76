import QtQuick
import Qiro.Stage

// The view of one spot by its kind: image spots page through their pictures, videos play,
// web spots show their page, news spots run their ticker or rotate their articles, clock spots
// show the time. Ready is reported after the first frame in which the view was drawn (images:
// once the first page is decoded; videos: once the first video frame is decoded or the poster
// shows; web pages: once loaded, or at once without one; the others once their file was read,
// or failed to be).
Item {
    id: root
    required property var spot
    property var imageUrl: (url) => url
    // The local time of the stage's clock (what a clock spot shows).
    property var stageNow: () => new Date()
    // The stage scale (design pixels to screen pixels).
    property real stageScale: 1
    signal ready()
    signal pauseRequested()
    signal resumeRequested()
    // Videos: a play-full video reached its end; the video cannot be played or stalled.
    signal videoCompleted()
    signal videoFailed()

    readonly property string kind: spot.kind !== undefined ? spot.kind : ""
    property bool _viewReady: false
    property bool _contentReady: kind === "img" ? (pager.item !== null && pager.item.ready)
                                 : (kind === "video" || kind === "web" || kind === "ticker"
                                    || kind === "newsgrid" || kind === "clock") ? _viewReady
                                 : true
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
        active: root.kind === "img"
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

    Loader {
        anchors.fill: parent
        active: root.kind === "video"
        sourceComponent: VideoView {
            source: root.spot.entry
            loop: root.spot.videoLoop
            muted: root.spot.muted
            fit: root.spot.fit
            alignX: root.spot.alignX
            alignY: root.spot.alignY
            poster: root.spot.startFrame
            onReady: root._viewReady = true
            onFailed: root.videoFailed()
            onCompleted: if (root.spot.videoCompletes) root.videoCompleted()
        }
    }

    Loader {
        anchors.fill: parent
        active: root.kind === "web"
        sourceComponent: WebSpotView {
            url: root.spot.webTarget
            profilePath: root.spot.webProfile
            onReady: root._viewReady = true
        }
    }

    Loader {
        anchors.fill: parent
        active: root.kind === "ticker"
        sourceComponent: TickerSpotView {
            source: root.imageUrl(root.spot.newsClass)
            stageScale: root.stageScale
            onReady: root._viewReady = true
        }
    }

    Loader {
        anchors.fill: parent
        active: root.kind === "newsgrid"
        sourceComponent: NewsGridSpotView {
            source: root.imageUrl(root.spot.dataJs)
            stageScale: root.stageScale
            imageUrl: root.imageUrl
            onReady: root._viewReady = true
        }
    }

    Loader {
        anchors.fill: parent
        active: root.kind === "clock"
        sourceComponent: DigitalClockView {
            color: root.spot.background
            stageScale: root.stageScale
            now: root.stageNow
            onReady: root._viewReady = true
        }
    }
}
