import QtQuick
import QtMultimedia
import Qiro.Stage

// Plays one video file in a region: muted or with sound, looping or once, fitted like a
// picture. Reports ready once its first frame is decoded; a video that cannot be played shows
// its poster and reports failed, then ready. A video that opens but never shows a frame reports
// nothing (the region reveals it on its own). A video that stands still while it should play
// reports failed. A pooled view that is not active waits paused at its start.
Item {
    id: root
    property url source
    property bool loop: true
    property bool muted: true
    property int fit: 1          // FitMode: 0 none, 1 contain, 2 fill, 3 cover, 4 fitWidth, 5 fitHeight
    property int alignX: 0       // −1 left, 0 centre, 1 right
    property int alignY: 0
    property url poster
    property bool active: true
    signal ready()
    signal failed()
    signal completed()

    // Qt Quick's software renderer draws no VideoOutput: there the frames go to a sink of our own.
    readonly property bool _software: GraphicsInfo.api === GraphicsInfo.Software
    property bool _opened: false
    property bool _failed: false      // cannot be played: the poster shows
    property bool _stalled: false
    property bool _reported: false

    clip: true

    function _reportReady() {
        if (_reported)
            return
        _reported = true
        root.ready()
    }

    function _fail() {
        if (_failed || _stalled)
            return
        _failed = true
        player.stop()
        root.failed()
        _reportReady()
    }

    // Opens the file; plays it when active, otherwise stops at its first frame.
    function _open() {
        if (_opened || !root.Window.window)
            return
        _opened = true
        if (root.source.toString() === "") {
            _fail()
            return
        }
        player.source = root.source
        if (root.active)
            player.play()
        else
            player.pause()
    }

    onActiveChanged: {
        if (!_opened || _failed)
            return
        if (active) {
            player.setPosition(0)
            player.play()
        } else {
            player.pause()
            player.setPosition(0)
        }
    }

    MediaPlayer {
        id: player
        loops: root.loop ? MediaPlayer.Infinite : 1
        // Without sound the audio stream is not decoded at all: a machine without an audio
        // device plays the picture all the same.
        audioOutput: root.muted ? null : sound
        videoOutput: root._software ? frames.videoSink : output
        onErrorOccurred: root._fail()
        onMediaStatusChanged: {
            if (mediaStatus === MediaPlayer.InvalidMedia)
                root._fail()
            else if ((mediaStatus === MediaPlayer.LoadedMedia || mediaStatus === MediaPlayer.BufferedMedia)
                     && !hasVideo)
                root._fail() // a sound without a picture
            else if (mediaStatus === MediaPlayer.EndOfMedia && !root.loop && !root._failed)
                root.completed()
        }
    }

    // A file that is still being opened after 10 s without a frame (GStreamer can hang on some
    // broken files instead of reporting an error) counts as one that cannot be played.
    Timer {
        interval: 10000
        running: root._opened && !root._failed && !watch.hasFrame && player.mediaStatus === MediaPlayer.LoadingMedia
        onTriggered: root._fail()
    }

    AudioOutput {
        id: sound
        objectName: "videoSound"
        volume: root.muted ? 0 : 1
    }

    VideoFrameWatch {
        id: watch
        videoSink: root._software ? frames.videoSink : output.videoSink
        player: player
        watching: root.active && !root._failed && player.playbackState === MediaPlayer.PlayingState
        onFirstFrame: root._reportReady()
        onStalled: {
            if (root._failed)
                return
            root._stalled = true
            root.failed()
        }
    }

    VideoFrameView {
        id: frames
        objectName: "videoFrames"
        anchors.fill: parent
        visible: root._software && !root._failed
        fit: root.fit
        alignX: root.alignX
        alignY: root.alignY
    }

    VideoOutput {
        id: output
        objectName: "videoOutput"
        // Placed and sized like a fitted picture (the region clips it), so every fit mode and
        // alignment works the same as with the software renderer.
        readonly property rect painted:
            watch.fittedRect(watch.frameSize, root.width, root.height, root.fit, root.alignX, root.alignY)
        x: painted.x
        y: painted.y
        width: painted.width
        height: painted.height
        visible: !root._software && !root._failed
        fillMode: VideoOutput.Stretch
    }

    FittedImage {
        anchors.fill: parent
        visible: root._failed
        source: root._failed ? root.poster : ""
        fit: root.fit
        alignX: root.alignX
        alignY: root.alignY
    }

    // The player starts after the window drew its first frame with this view in it, so the
    // video output is ready for the first decoded frame.
    Connections {
        target: root.Window.window
        enabled: !root._opened
        function onFrameSwapped() { root._open() }
    }
}
