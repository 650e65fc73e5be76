import QtQuick
import Qiro.Stage

// A navigation sector's button: its caption from the sector's HTML page, centred, with the
// press feedback and the tap action when the sector has a target. Without a tap action taps
// pass through. The box's colour and picture are drawn by the region under it; a page that is
// missing or holds no caption leaves the button without one.
Item {
    id: root
    property url page           // the caption page (local file); empty: no caption
    property real stageScale: 1
    property var tapAction: null
    // The caption as drawn: the page's label ({align, runs}) or null.
    readonly property var label: caption.label

    NavCaption {
        id: caption
        page: root.page
        stageScale: root.stageScale
    }

    PressFeedback {
        anchors.fill: parent
        tapAction: root.tapAction

        Item {
            width: root.width
            height: root.height

            // One soft-wrapping paragraph, one styled span per run; the page's text is
            // escaped in the markup, so nothing in it is read as a tag.
            Text {
                objectName: "navCaption"
                anchors.fill: parent
                visible: caption.html !== ""
                text: caption.html
                textFormat: Text.RichText
                wrapMode: Text.Wrap
                verticalAlignment: Text.AlignVCenter
                horizontalAlignment: caption.align === "left" ? Text.AlignLeft
                                   : caption.align === "right" ? Text.AlignRight
                                   : caption.align === "justify" ? Text.AlignJustify
                                   : Text.AlignHCenter
            }
        }
    }
}
