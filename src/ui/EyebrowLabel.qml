import QtQuick

// Four brand dots (red, cyan, pale blue, green) followed by the label in upper case.
// Takes only the width it needs.
Row {
    id: root
    property string text

    Repeater {
        model: [QiroTheme.red, QiroTheme.cyan, QiroTheme.paleBlue, QiroTheme.green]
        delegate: Item {
            required property color modelData
            width: 12 + 6
            height: 12
            anchors.verticalCenter: parent ? parent.verticalCenter : undefined
            Rectangle {
                width: 12
                height: 12
                radius: 6
                color: parent.modelData
            }
        }
    }
    Item { width: 8; height: 1 }
    Text {
        anchors.verticalCenter: parent.verticalCenter
        text: root.text.toUpperCase()
        font.family: QiroTheme.fontFamily
        font.pixelSize: 22
        font.weight: Font.Bold
        font.letterSpacing: 2.0
        color: QiroTheme.mutedText
    }
}
