import QtQuick
import Qiro.Stage

// Draws a region's sequencer: its layers stacked oldest first, each spot faded in with its
// transition time. Layers are kept by id, so a layer keeps its view while others come and go.
Item {
    id: view
    required property RegionContent content
    property var imageUrl: (url) => url

    ListModel { id: layerModel }
    function syncLayers() {
        if (!content)
            return
        const layers = content.layers
        for (let i = layerModel.count - 1; i >= 0; --i) {
            let keep = false
            for (let j = 0; j < layers.length; ++j)
                if (layers[j].id === layerModel.get(i).layerId)
                    keep = true
            if (!keep)
                layerModel.remove(i)
        }
        for (let j = 0; j < layers.length; ++j) {
            const l = layers[j]
            let at = -1
            for (let i = 0; i < layerModel.count; ++i)
                if (layerModel.get(i).layerId === l.id)
                    at = i
            if (at < 0)
                layerModel.append({ layerId: l.id, spotIndex: l.index, shown: l.visible, fadeMs: l.transInMs })
            else
                layerModel.setProperty(at, "shown", l.visible)
        }
    }
    Connections {
        target: view.content
        function onLayersChanged() { view.syncLayers() }
    }
    Component.onCompleted: syncLayers()

    Repeater {
        model: layerModel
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
                onReady: if (view.content) view.content._onLayerReady(layer.layerId)
                onPauseRequested: if (view.content) view.content._pause()
                onResumeRequested: if (view.content) view.content._resume()
            }
        }
    }
}
