import QtQuick

// The running text of a news spot. The pieces (maps with text, fontSize, color, background,
// bold, fontFamily; sizes in design pixels) follow each other with the separator after every
// one, the last included. Left and right: one strip on one line, measured once per build,
// drawn as ceil(width ÷ strip width) + 2 copies side by side. Up and down: one block per piece
// and separator, wrapped to the box width; the column height is measured again only when the
// width changes. The scroll offset (screen pixels) grows on every display frame by the real
// time since the previous frame, and only the container of the copies moves: no text is laid
// out again while it runs. A new set of pieces keeps the offset.
Item {
    id: root
    property var pieces: []
    property var separator: null
    property string direction: "left"
    // Design pixels per second; `stageScale` turns design pixels into screen pixels.
    property real pixelsPerSecond: 100
    property real stageScale: 1
    property bool running: true
    property real offset: 0

    readonly property bool vertical: direction === "up" || direction === "down"
    readonly property real stripWidth: stripMeasure.implicitWidth
    readonly property real columnHeight: columnMeasure.implicitHeight
    // The pieces as laid out: piece, separator, piece, separator, …
    readonly property var runs: {
        const out = []
        const list = pieces || []
        for (let i = 0; i < list.length; ++i) {
            out.push(_html(list[i], false))
            if (separator)
                out.push(_html(separator, true))
        }
        return out
    }
    readonly property string stripHtml: runs.join("")

    clip: true

    function _escape(text) {
        return String(text).replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;")
                           .replace(/"/g, "&quot;")
    }

    function _html(piece, isSeparator) {
        const size = Math.max(1, Math.round(piece.fontSize * root.stageScale))
        let style = "font-size:" + size + "px;color:" + piece.color + ";font-weight:"
                    + (piece.bold ? 700 : 400) + ";font-family:'"
                    + String(piece.fontFamily).replace(/'/g, "") + "';"
        if (piece.background && piece.background.a > 0)
            style += "background-color:" + piece.background + ";"
        // The separator stands between blanks that must survive at the strip's ends.
        const text = isSeparator ? "&#160;" + _escape(piece.text) + "&#160;" : _escape(piece.text)
        return "<span style=\"" + style + "\">" + text + "</span>"
    }

    function _mod(value, length) {
        const m = value % length
        return m < 0 ? m + length : m
    }

    FrameAnimation {
        running: root.running && root.visible && root.runs.length > 0
        onTriggered: root.offset += root.pixelsPerSecond * root.stageScale * frameTime
    }

    // Measures, never drawn (transparent rather than invisible: a positioner lays out only
    // visible children).
    Text {
        id: stripMeasure
        opacity: 0
        textFormat: Text.RichText
        wrapMode: Text.NoWrap
        text: root.vertical ? "" : root.stripHtml
    }
    Column {
        id: columnMeasure
        opacity: 0
        width: root.width
        Repeater {
            model: root.vertical ? root.runs : []
            Text {
                width: root.width
                textFormat: Text.RichText
                wrapMode: Text.Wrap
                text: modelData
            }
        }
    }

    Item {
        id: strip
        objectName: "strip"
        visible: !root.vertical && root.stripWidth > 0
        height: root.height
        width: row.width
        x: root.direction === "right" ? root._mod(root.offset, root.stripWidth) - root.stripWidth
                                      : -root._mod(root.offset, root.stripWidth)
        Row {
            id: row
            anchors.verticalCenter: parent.verticalCenter
            Repeater {
                model: strip.visible ? Math.ceil(root.width / root.stripWidth) + 2 : 0
                Text {
                    textFormat: Text.RichText
                    wrapMode: Text.NoWrap
                    text: root.stripHtml
                }
            }
        }
    }

    Column {
        id: column
        objectName: "column"
        visible: root.vertical && root.columnHeight > 0
        width: root.width
        y: root.direction === "down" ? root._mod(root.offset, root.columnHeight) - root.columnHeight
                                     : -root._mod(root.offset, root.columnHeight)
        Repeater {
            model: column.visible ? Math.ceil(root.height / root.columnHeight) + 2 : 0
            Column {
                width: root.width
                Repeater {
                    model: root.runs
                    Text {
                        width: root.width
                        textFormat: Text.RichText
                        wrapMode: Text.Wrap
                        text: modelData
                    }
                }
            }
        }
    }
}
