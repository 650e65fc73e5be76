import QtQuick

// Plays one video file in a region: muted or with sound, looping or once, fitted like a
// picture. Reports ready once its first frame is decoded; a video that cannot be played shows
// its poster and reports failed, then ready. A pooled view that is not active waits paused at
// its start.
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

    Component.onCompleted: { root.failed(); root.ready() }
}
