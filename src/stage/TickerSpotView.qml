import QtQuick
import Qiro.Stage

// A news spot: the ticker of its ".class" file, read again when `source` changes (the file was
// replaced), scrolling on without a jump. Shows nothing while the file is unread or holds no
// news item valid now. Ready once the file was read or failed to be.
Item {
    id: root
    property url source
    property real stageScale: 1
    signal ready()

    property bool _reported: false

    function _report() {
        if (file.loaded && !_reported) {
            _reported = true
            ready()
        }
    }

    TickerFile {
        id: file
        source: root.source
        onLoadedChanged: root._report()
    }

    // Stays while the file is read again, so its offset carries over to the new pieces.
    NewsTickerView {
        objectName: "ticker"
        anchors.fill: parent
        visible: file.hasSpec
        pieces: file.pieces
        separator: file.separator
        direction: file.direction
        pixelsPerSecond: file.pixelsPerSecond
        stageScale: root.stageScale
    }

    Component.onCompleted: _report()
}
