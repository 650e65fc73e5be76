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

    Component.onCompleted: root.ready()
}
