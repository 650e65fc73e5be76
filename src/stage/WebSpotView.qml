import QtQuick
import Qiro.Stage

// Shows one web page in a region, invisible until the page and its images have loaded, then
// faded in. An empty url shows nothing and reports ready after the next frame.
//
// The page itself (WebPage.qml) is loaded only while there is a url: a screen without web
// pages never imports the web engine and starts none of its processes.
Item {
    id: root
    property string url
    property string profilePath
    signal ready()

    property bool _reported: false

    function _report() {
        if (!_reported) {
            _reported = true
            root.ready()
        }
    }

    function _follow() {
        if (url === "") {
            page.source = ""
        } else if (page.item) {
            page.item.pageUrl = url
        } else {
            WebProfiles.prepareEngine()
            page.setSource("WebPage.qml", {pageUrl: url, profilePath: profilePath})
        }
    }

    onUrlChanged: _follow()
    Component.onCompleted: _follow()

    Loader {
        id: page
        anchors.fill: parent
    }

    Connections {
        target: page.item
        ignoreUnknownSignals: true
        function onShown() { root._report() }
    }

    // Without a page: ready once a frame has gone by.
    FrameAnimation {
        running: root.url === "" && !root._reported
        onTriggered: root._report()
    }
}
