import QtQuick

// A rounded section card of the console: its children stack in a column with a padding.
Rectangle {
    id: card

    default property alias content: body.data
    property real padding: 24
    property alias spacing: body.spacing

    color: "#0A0C0D"
    radius: 16
    border.width: 1
    border.color: "#23272A"
    implicitHeight: body.implicitHeight + 2 * padding

    Column {
        id: body
        x: card.padding
        y: card.padding
        width: card.width - 2 * card.padding
        spacing: 14
    }
}
