import QtQuick

// The result box of a support-menu section: its text in the monospaced font; absent while the
// text is empty.
Rectangle {
    id: box

    property string text

    visible: text !== ""
    width: parent ? parent.width : implicitWidth
    implicitHeight: visible ? shown.implicitHeight + 28 : 0
    radius: 10
    color: "#1B1E20"

    ConsoleText {
        id: shown
        x: 14
        y: 14
        width: box.width - 28
        text: box.text
        mono: true
        font.pixelSize: 16
        wrapMode: Text.Wrap
    }
}
