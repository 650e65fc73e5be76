import QtQuick
import Qiro.Ui

// A short message in a pill at the top centre. Fades in while sliding down into place;
// never takes pointer input.
Item {
    id: toast
    property string text
    // The last text stays while the toast fades out.
    property string shownText
    onTextChanged: if (text !== "") shownText = text
    property bool shown: false
    property real maxWidth: 800

    readonly property real restY: 40
    width: pill.width
    height: pill.height
    y: shown ? restY : restY - 0.4 * height
    opacity: shown ? 1 : 0
    visible: opacity > 0
    enabled: false

    Behavior on y { NumberAnimation { duration: 180; easing.type: Easing.OutCubic } }
    Behavior on opacity { NumberAnimation { duration: 180; easing.type: Easing.OutCubic } }

    // Soft shadow below the pill.
    Repeater {
        model: 5
        Rectangle {
            required property int index
            x: -index * 3
            y: 8 - index * 3
            width: pill.width + index * 6
            height: pill.height + index * 6
            radius: height / 2
            color: "black"
            opacity: 0.07
        }
    }

    Rectangle {
        id: pill
        width: Math.min(label.implicitWidth + 56, toast.maxWidth)
        height: label.implicitHeight + 24
        radius: height / 2
        color: "#F0121415"
        border.width: 1
        border.color: "#2EE8EEF0"

        Text {
            id: label
            objectName: "toastLabel"
            x: 28
            anchors.verticalCenter: parent.verticalCenter
            width: pill.width - 56
            text: toast.shownText
            elide: Text.ElideRight
            maximumLineCount: 1
            font.family: QiroTheme.fontFamily
            font.pixelSize: 24
            font.weight: Font.Medium
            color: "#FFF4F7F8"
        }
    }
}
