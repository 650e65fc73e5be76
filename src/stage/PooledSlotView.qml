import QtQuick
import Qiro.Stage

// One view of the warm pool, alive as long as its row: a web page or a video, placed where its
// row says (far off screen while its page is not on show). A video plays only while its page is
// on show and waits paused at its start otherwise. Views not on show take no pointer input.
Item {
    id: root
    required property string key
    required property string kind
    required property bool active
    required property real slotLeft
    required property real slotTop
    // Roles "width" and "height" set the item's own size.
    required width
    required height
    required property StageScreen stage

    // Read once: a row keeps what it shows for its life.
    readonly property var spec: stage.slotSpec(key)

    objectName: "pooled:" + key
    x: Math.round(slotLeft)
    y: Math.round(slotTop)
    enabled: active

    Loader {
        anchors.fill: parent
        active: root.kind === "web"
        sourceComponent: WebSpotView {
            url: root.spec.webTarget !== undefined ? root.spec.webTarget : ""
            profilePath: root.spec.webProfile !== undefined ? root.spec.webProfile : ""
            onReady: root.stage.poolSlotReady(root.key)
        }
    }

    Loader {
        anchors.fill: parent
        active: root.kind === "vid"
        sourceComponent: VideoView {
            source: root.spec.source
            loop: root.spec.loop
            muted: root.spec.muted
            fit: root.spec.fit
            alignX: root.spec.alignX
            alignY: root.spec.alignY
            poster: root.spec.poster
            active: root.active
            onReady: root.stage.poolSlotReady(root.key)
        }
    }
}
