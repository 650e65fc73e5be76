import QtQuick
import Qiro.Stage

// Draws a region's sequencer: its layers stacked oldest first, each spot faded in with its
// transition time. Layers are kept by id, so a layer keeps its view while others come and go.
Item {
    id: view
    required property RegionContent content
    property var imageUrl: (url) => url

    Repeater {
        model: view.content ? view.content.layerModel : null
        delegate: Item {
            id: layer
            required property int layerId
            required property int spotIndex
            required property bool shown
            required property int fadeMs
            width: view.width
            height: view.height
            opacity: shown ? 1 : 0
            Behavior on opacity { NumberAnimation { duration: layer.fadeMs; easing.type: Easing.OutCubic } }

            SpotView {
                anchors.fill: parent
                // Set once: the layer keeps its spot while the region plays on.
                spot: view.content ? view.content.spotFor(layer.spotIndex) : ({ kind: "" })
                imageUrl: view.imageUrl
                stageNow: () => view.content ? view.content.now() : new Date()
                stageScale: view.content ? view.content.scale : 1
                onReady: if (view.content) view.content.layerReady(layer.layerId)
                onPauseRequested: if (view.content) view.content.pause(layer.layerId)
                onResumeRequested: if (view.content) view.content.resume()
                onVideoCompleted: if (view.content) view.content.videoCompleted()
                onVideoFailed: if (view.content) view.content.videoFailed(layer.layerId)
            }
        }
    }
}
