import QtQuick
import Qiro.Support

// The console's info block: the effective Kennung (a tap copies it as handed in), its caption
// and the shell's info rows without "Kennung"; an empty label is a spacer row.
ConsoleCard {
    id: block

    required property SupportConsole console

    ConsoleText {
        objectName: "consoleKennung"
        width: parent.width
        text: block.console.effectiveKennung.toUpperCase()
        mono: true
        role: "accent"
        font.pixelSize: 42
        font.weight: Font.Bold
        // A full GUID is wider than the column at 42: the Kennung shrinks to fit rather than be
        // cut, since the technician reads it off the screen.
        fontSizeMode: Text.HorizontalFit
        minimumPixelSize: 22
        elide: Text.ElideRight

        MouseArea {
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            onClicked: {
                clipboardText.text = block.console.effectiveKennung
                clipboardText.selectAll()
                clipboardText.copy()
            }
        }
        // The clipboard is reached through a text field's copy.
        TextEdit {
            id: clipboardText
            visible: false
        }
    }
    ConsoleText {
        text: "Kennung · tippen zum Kopieren"
        role: "dim"
        font.pixelSize: 16
    }

    FontMetrics {
        id: labelMetrics
        font.family: labelFont.font.family
        font.pixelSize: 18
    }
    ConsoleText { id: labelFont; visible: false }

    Column {
        id: rows
        width: parent.width
        spacing: 4
        readonly property real labelWidth: {
            let widest = 0
            for (const row of block.console.infoRows)
                widest = Math.max(widest, labelMetrics.advanceWidth(row.label))
            return Math.ceil(widest)
        }

        Repeater {
            model: block.console.infoRows
            delegate: Row {
                required property var modelData
                width: rows.width
                height: Math.max(value.implicitHeight, 22)
                spacing: 18
                ConsoleText {
                    width: rows.labelWidth
                    text: modelData.label
                    role: "secondary"
                }
                ConsoleText {
                    id: value
                    width: parent.width - rows.labelWidth - parent.spacing
                    text: modelData.value
                    mono: true
                    role: modelData.error ? "error" : "main"
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
            }
        }
    }
}
