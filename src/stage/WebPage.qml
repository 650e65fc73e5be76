import QtQuick
import QtWebEngine
import Qiro.Stage

// One web page of a spot, loaded only for a spot that has a page, so that the web engine (its
// libraries and its helper processes) starts only then. The page stays invisible until its
// document is there and every image of it is complete, but waits for the images at most
// imageWaitMs; then it fades in, and `shown` is emitted as the fade starts. A page that fails to
// load shows nothing and is reported shown all the same, so the region moves on.
//
// The engine reports a load as finished only after every image of the document has arrived,
// and an image whose server never answers holds that back for good. So the document is also
// asked while it loads: once it has been parsed, the image wait runs from there.
WebEngineView {
    id: view
    required property string pageUrl
    required property string profilePath
    signal shown()

    readonly property int imageWaitMs: 1200
    readonly property int fadeMs: 300

    // Counts loads, so an answer about an earlier load is dropped.
    property int _ticket: 0
    // From the start of a load until it is shown or has failed.
    property bool _loading: false
    // The document of this load has been parsed: the image wait runs.
    property bool _documentReady: false
    // The address of the document shown before this load: until the new document has replaced
    // it, the answers come from the old one.
    property string _shownHref: ""
    property string _staleHref: ""
    property string _documentHref: ""

    opacity: 0
    backgroundColor: "transparent"
    profile: WebProfiles.profileFor(profilePath)
    url: pageUrl

    settings.javascriptEnabled: true
    settings.javascriptCanOpenWindows: false
    settings.errorPageEnabled: false
    settings.showScrollBars: false
    settings.focusOnNavigationEnabled: false
    settings.playbackRequiresUserGesture: false

    // No menu, no windows, no dialogs and no tool tips of the page's own.
    onContextMenuRequested: (request) => { request.accepted = true }
    onNewWindowRequested: (request) => {}
    onJavaScriptDialogRequested: (request) => { request.accepted = true; request.dialogReject() }
    onAuthenticationDialogRequested: (request) => { request.accepted = true; request.dialogReject() }
    onFileDialogRequested: (request) => { request.accepted = true; request.dialogReject() }
    onColorDialogRequested: (request) => { request.accepted = true; request.dialogReject() }
    onTooltipRequested: (request) => { request.accepted = true }

    // The page is drawn at its own size: whatever zooms it is undone.
    onZoomFactorChanged: if (zoomFactor !== 1.0) zoomFactor = 1.0

    onLoadingChanged: (request) => {
        switch (request.status) {
        case WebEngineView.LoadStartedStatus:
            view._ticket += 1
            view._staleHref = view._shownHref
            view._documentHref = view._shownHref
            view._loading = true
            view._documentReady = false
            imageCap.stop()
            fadeIn.stop()
            view.opacity = 0
            view._ask()
            break
        case WebEngineView.LoadSucceededStatus:
            if (view._loading) {
                view._startImageWait()
                view._ask()
            }
            break
        case WebEngineView.LoadFailedStatus:
            if (view._loading) {
                view._loading = false
                imageCap.stop()
                view.shown()
            }
            break
        }
    }

    function _startImageWait() {
        if (!view._documentReady) {
            view._documentReady = true
            imageCap.restart()
        }
    }

    // Asks the document where it is, whether it has been parsed and whether all its images are
    // complete.
    function _ask() {
        const ticket = view._ticket
        view.runJavaScript("[location.href, document.readyState, "
                           + "Array.prototype.every.call(document.images, function (i) { return i.complete; })]",
                           function (answer) {
                               if (ticket !== view._ticket || !view._loading || !Array.isArray(answer))
                                   return
                               const href = String(answer[0])
                               if (href === "about:blank" || href === view._staleHref)
                                   return
                               view._documentHref = href
                               if (answer[1] !== "loading")
                                   view._startImageWait()
                               if (view._documentReady && answer[2] === true)
                                   view._reveal(href)
                           })
    }

    function _reveal(href) {
        view._loading = false
        view._shownHref = href
        imageCap.stop()
        fadeIn.restart()
        view.shown()
    }

    // Asks again every 100 ms until the page shows.
    Timer {
        interval: 100
        repeat: true
        running: view._loading
        onTriggered: view._ask()
    }

    // Images that take longer do not keep the page hidden.
    Timer {
        id: imageCap
        interval: view.imageWaitMs
        onTriggered: if (view._loading) view._reveal(view._documentHref)
    }

    NumberAnimation {
        id: fadeIn
        target: view
        property: "opacity"
        to: 1
        duration: view.fadeMs
        easing.type: Easing.OutCubic
    }

    // Ctrl + wheel would zoom the page: taken above the page before it reaches it; every other
    // wheel turn passes on.
    Item {
        anchors.fill: parent
        z: 1
        WheelHandler {
            acceptedModifiers: Qt.ControlModifier
            onWheel: (event) => { event.accepted = true }
        }
    }
}
