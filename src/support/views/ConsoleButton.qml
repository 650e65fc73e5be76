import QtQuick
import Qiro.Ui

// The console's button: a label, an optional tap operation (without one the button is
// disabled) and a primary flag. A tap, or Enter or Space while it has focus, runs the operation.
// Disabled: dim text; pressed or primary: dark text on the accent colour; otherwise main text,
// on a lighter background while hovered or focused. Changes of look take 150 ms.
Rectangle {
    id: button

    property string text
    property var tap: null
    property bool primary: false
    property int fontSize: 20
    property real padding: 22
    readonly property bool hovered: mouse.containsMouse
    readonly property bool pressed: mouse.pressed
    readonly property bool highlighted: enabled && (pressed || primary)

    enabled: typeof tap === "function"
    activeFocusOnTab: enabled
    implicitWidth: Math.max(label.implicitWidth + 2 * padding, implicitHeight)
    implicitHeight: fontSize * 2 + 16
    radius: 10

    color: highlighted ? QiroTheme.cyan
         : enabled && (hovered || activeFocus) ? "#23272A"
         : "#1B1E20"
    border.width: activeFocus ? 2 : (primary && enabled ? 0 : 1)
    border.color: activeFocus ? QiroTheme.cyan : (hovered ? "#4A5156" : "#2C3134")

    Behavior on color { ColorAnimation { duration: 150 } }
    Behavior on border.color { ColorAnimation { duration: 150 } }

    function activate() {
        if (button.enabled)
            button.tap()
    }

    Text {
        id: label
        anchors.centerIn: parent
        width: Math.min(implicitWidth, button.width - 2 * button.padding)
        text: button.text
        elide: Text.ElideRight
        font.family: QiroTheme.fontFamily
        font.pixelSize: button.fontSize
        font.weight: Font.DemiBold
        color: !button.enabled ? Qt.rgba(0.957, 0.969, 0.973, 0.55)
             : button.highlighted ? "#121415"
             : QiroTheme.lightText
        Behavior on color { ColorAnimation { duration: 150 } }
    }

    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        enabled: button.enabled
        cursorShape: Qt.PointingHandCursor
        onClicked: button.activate()
    }

    Keys.onReturnPressed: button.activate()
    Keys.onEnterPressed: button.activate()
    Keys.onSpacePressed: button.activate()
}
