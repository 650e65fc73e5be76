import QtQuick
import Qiro.Ui

// The Kennung as a QR code on a light card, with a caption below it.
Rectangle {
    id: card
    property string kennung: "—"

    objectName: "qrCard"
    width: 300 + 2 * 22
    height: column.implicitHeight + 2 * 22
    radius: 18
    color: "#FFFCFDFD"
    border.width: 1
    border.color: "#3DE8EEF0"

    Column {
        id: column
        x: 22
        y: 22
        spacing: 14

        QrCode {
            objectName: "qrCode"
            width: 300
            height: 300
            quietZone: 10
            foreground: "#FF121415"
            background: "#FFFCFDFD"
            // No code for a missing Kennung.
            text: card.kennung === "—" ? "" : card.kennung.toUpperCase()
        }
        Text {
            width: 300
            horizontalAlignment: Text.AlignHCenter
            text: "Kennung scannen"
            font.family: QiroTheme.fontFamily
            font.pixelSize: 18
            font.weight: Font.Medium
            color: "#FF121415"
        }
    }
}
