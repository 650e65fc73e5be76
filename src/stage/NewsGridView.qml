import QtQuick
import Qiro.Stage

// The articles of a news-grid file, one at a time over the whole spot: the picture covering
// the spot, the text block at the bottom on a dark gradient. Each article stays for its own
// time; the next one fades in on top (first 120 ms, ease-out) while the old one fades out
// below it (last 120 ms, ease-in). The next article's picture is decoded ahead.
Item {
    id: root
    property NewsGridFile file
    property real stageScale: 1
    property var imageUrl: (url) => url

    readonly property var items: file ? file.items : []
    // The article on show.
    property int index: 0
    property Item _top: slotA

    clip: true

    function _pictureOf(i) {
        if (i < 0 || i >= root.items.length || !root.items[i].image)
            return ""
        return root.imageUrl(root.items[i].image)
    }

    function _advance() {
        if (root.items.length < 2)
            return
        root.index = root.file.nextIndex(root.index)
        if (fade.running)
            fade.complete()
        const incoming = root._top === slotA ? slotB : slotA
        const outgoing = root._top
        incoming.index = root.index
        incoming.opacity = 0
        incoming.z = 1
        outgoing.z = 0
        root._top = incoming
        fadeIn.target = incoming
        fadeOut.target = outgoing
        fade.outgoing = outgoing
        fade.start()
        rotation.restart()
    }

    Timer {
        id: rotation
        objectName: "newsGridRotation"
        repeat: false
        running: root.items.length >= 2
        interval: root.file ? root.file.dwellMs(root.index) : 10000
        onTriggered: root._advance()
    }

    ParallelAnimation {
        id: fade
        property Item outgoing: null
        NumberAnimation {
            id: fadeIn
            property: "opacity"
            from: 0; to: 1
            duration: 120
            easing.type: Easing.OutQuad
        }
        SequentialAnimation {
            PauseAnimation { duration: 120 }
            NumberAnimation {
                id: fadeOut
                property: "opacity"
                from: 1; to: 0
                duration: 120
                easing.type: Easing.InQuad
            }
        }
        onFinished: {
            if (outgoing && outgoing !== root._top)
                outgoing.index = -1
        }
    }

    // One article over the whole spot; `index` −1 shows nothing. (An inline component does not
    // see this file's ids: everything comes in through its properties.)
    component Article: Item {
        id: article
        property int index: -1
        property var items: []
        property real s: 1
        property var imageUrl: (url) => url
        readonly property var item: index >= 0 && index < items.length ? items[index] : null
        anchors.fill: parent
        visible: item !== null
        clip: true

        Rectangle {
            anchors.fill: parent
            color: "#FF10151A"
        }

        FittedImage {
            objectName: "newsGridPicture"
            anchors.fill: parent
            fit: 3 // cover
            source: article.item && article.item.image ? article.imageUrl(article.item.image) : ""
        }

        Rectangle {
            objectName: "newsGridTextBlock"
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: column.implicitHeight + (120 + 40) * article.s
            gradient: Gradient {
                GradientStop { position: 0; color: "#00000000" }
                GradientStop { position: 1; color: "#CC000000" }
            }

            Column {
                id: column
                x: 48 * article.s
                y: 120 * article.s
                width: parent.width - 96 * article.s

                Text {
                    objectName: "newsGridSubline"
                    width: parent.width
                    visible: text !== ""
                    text: article.item ? article.item.subline : ""
                    color: "#FFFFD54D"
                    font.family: "Arimo"
                    font.pixelSize: Math.max(1, 44 * article.s)
                    font.weight: 600
                    wrapMode: Text.Wrap
                    textFormat: Text.PlainText
                }
                Text {
                    objectName: "newsGridHeadline"
                    width: parent.width
                    text: article.item ? article.item.headline : ""
                    color: "white"
                    font.family: "Arimo"
                    font.pixelSize: Math.max(1, 76 * article.s)
                    font.weight: 700
                    lineHeight: 1.1
                    maximumLineCount: 2
                    wrapMode: Text.Wrap
                    elide: Text.ElideRight
                    textFormat: Text.PlainText
                }
                Item { width: 1; height: 16 * article.s }
                Text {
                    objectName: "newsGridBody"
                    width: parent.width
                    text: article.item ? article.item.textmessage : ""
                    color: "#FFE8E8E8"
                    font.family: "Arimo"
                    font.pixelSize: Math.max(1, 46 * article.s)
                    lineHeight: 1.25
                    maximumLineCount: 4
                    wrapMode: Text.Wrap
                    elide: Text.ElideRight
                    textFormat: Text.PlainText
                }
                Item { width: 1; height: 14 * article.s }
                Text {
                    objectName: "newsGridSource"
                    width: parent.width
                    text: article.item ? article.item.source : ""
                    color: "#FFBDBDBD"
                    font.family: "Arimo"
                    font.pixelSize: Math.max(1, 32 * article.s)
                    wrapMode: Text.Wrap
                    textFormat: Text.PlainText
                }
            }
        }
    }

    Article {
        id: slotA
        objectName: "newsGridSlotA"
        items: root.items
        s: root.stageScale
        imageUrl: root.imageUrl
        index: 0
    }

    Article {
        id: slotB
        objectName: "newsGridSlotB"
        items: root.items
        s: root.stageScale
        imageUrl: root.imageUrl
        index: -1
    }

    // The next article's picture, decoded ahead at the size it is drawn so that the change
    // finds it in the stage's picture cache. Only while there is a next article.
    FittedImage {
        objectName: "newsGridPreload"
        anchors.fill: parent
        visible: false
        fit: 3
        source: root.items.length >= 2 ? root._pictureOf(root.file.nextIndex(root.index)) : ""
    }
}
