import QtQuick

// One of the screen's support layers (diagnostics HUD, support console): shown while `shown`
// is set, fading in and out over 180 ms. Its view is loaded by URL with the object the shell
// hands in as the view's property `propertyName`, so the screen builds without the view's
// module. When the shell drops the object, the view stays with the last object until the
// fade-out has ended, so it does not vanish in the middle of the fade.
Item {
    id: layer

    property bool shown: false
    property QtObject object: null
    property string propertyName
    property url viewUrl
    property bool fillsSlot: false          // the view fills the layer (else it keeps its size)

    // The object the loaded view was made for.
    property QtObject held: null
    readonly property Item content: loader.item

    opacity: shown ? 1 : 0
    visible: shown || opacity > 0
    Behavior on opacity { NumberAnimation { duration: 180; easing.type: Easing.OutCubic } }

    function refresh() {
        if (object) {
            if (object !== held) {
                held = object
                const properties = {}
                properties[propertyName] = object
                loader.setSource(viewUrl, properties)
            }
        } else if (held && !visible) {
            held = null
            loader.source = ""
        }
    }
    onObjectChanged: refresh()
    onVisibleChanged: refresh()
    Component.onCompleted: refresh()

    Loader {
        id: loader
        objectName: "layerLoader"
        active: layer.held !== null
        anchors.fill: layer.fillsSlot ? parent : undefined
    }
}
