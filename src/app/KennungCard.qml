import QtQuick
import Qiro.Ui

// The Kennung in large mono type on a dark card, in upper case. The card takes the width its
// text needs up to `maxWidth`; a Kennung too long for that shrinks to fit, a short one is never
// enlarged.
Rectangle {
    id: card
    property string kennung: "—"
    property real maxWidth: 600

    readonly property string shownText: kennung.toUpperCase()
    readonly property real innerMaxWidth: Math.max(0, maxWidth - 2 * 34)

    width: Math.min(maxWidth, Math.max(caption.implicitWidth, natural.implicitWidth) + 2 * 34)
    height: content.implicitHeight + 2 * 20
    radius: 18
    color: "#FF1B1E20"
    border.width: 1
    border.color: "#24E8EEF0"

    // The Kennung at full size, only measured.
    Text {
        id: natural
        visible: false
        text: card.shownText
        font: kennungText.font
    }

    Column {
        id: content
        x: 34
        y: 20
        width: card.width - 2 * 34
        spacing: 10

        Text {
            id: caption
            text: "GERÄTE-KENNUNG"
            font.family: QiroTheme.fontFamily
            font.pixelSize: 16
            font.weight: Font.Bold
            font.letterSpacing: 2.0
            color: "#FF0BBBD8"
        }
        Text {
            id: kennungText
            objectName: "kennungText"
            width: content.width
            height: 54 * 1.3
            verticalAlignment: Text.AlignVCenter
            horizontalAlignment: Text.AlignLeft
            text: card.shownText
            font.family: QiroTheme.monoFontFamily
            font.pixelSize: 54
            font.weight: Font.Bold
            font.letterSpacing: 1.5
            fontSizeMode: Text.HorizontalFit
            minimumPixelSize: 12
            color: "#FFF4F7F8"
        }
    }
}
