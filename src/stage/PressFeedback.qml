import QtQuick

// A touch target that answers a press by shrinking its content to 94 % and back. Without a
// `tapAction` it takes no pointer input at all and never shrinks.
Item {
    id: root

    // Called on a tap; null: no gestures.
    property var tapAction: null
    readonly property bool pressed: touch.pressed
    default property alias content: body.data

    implicitWidth: body.childrenRect.width
    implicitHeight: body.childrenRect.height

    Item {
        id: body
        anchors.fill: parent
        scale: touch.pressed ? 0.94 : 1
        Behavior on scale { NumberAnimation { duration: 110; easing.type: Easing.OutQuad } }
    }

    MouseArea {
        id: touch
        anchors.fill: parent
        enabled: root.tapAction !== null && root.tapAction !== undefined
        onClicked: root.tapAction()
    }
}
