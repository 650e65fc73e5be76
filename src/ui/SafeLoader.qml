import QtQuick
import Qiro.Ui

// Builds a component and fills itself with it, like a Loader, but a component that fails to
// build (a broken file, a failing creation, a missing required property) never shows an error
// on screen: the failure is traced and a plain dark box takes its place.
Item {
    id: root
    property url source
    property Component sourceComponent
    property var properties: ({})
    property Item item: null
    property bool failed: false

    function reload() {
        if (item) {
            item.destroy()
            item = null
        }
        failed = false
        let component = sourceComponent
        if (!component && source.toString() !== "")
            component = Qt.createComponent(source)
        if (!component)
            return
        if (component.status === Component.Loading)
            component.statusChanged.connect(() => _build(component))
        else
            _build(component)
    }

    function _build(component) {
        if (component.status === Component.Error) {
            _fail(component.errorString())
            return
        }
        if (component.status !== Component.Ready)
            return
        const obj = component.createObject(root, properties)
        if (!obj) {
            _fail(component.url + ": creation failed")
            return
        }
        if (obj.anchors)
            obj.anchors.fill = root
        item = obj
    }

    function _fail(reason) {
        failed = true
        ErrorHooks.componentFailed(reason)
    }

    onSourceChanged: reload()
    onSourceComponentChanged: reload()
    Component.onCompleted: if (!item && !failed) reload()

    Rectangle {
        anchors.fill: parent
        visible: root.failed
        color: "#FF121415"
    }
}
