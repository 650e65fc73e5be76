import QtQuick
import QtQuick.Controls.Basic
import Qiro.Ui
import Qiro.Support

// The console's log: four level chips (a tap stores the display level) and the entries at or
// above that level, newest first, in a list with a scroll bar that always shows.
Rectangle {
    id: box

    required property SupportConsole console

    // Levels as the console numbers them: trace 0, info 1, warn 2, error 3.
    function levelColor(level) {
        return level === 3 ? QiroTheme.red
             : level === 2 ? QiroTheme.orange
             : level === 1 ? QiroTheme.mutedText
             : Qt.rgba(0.957, 0.969, 0.973, 0.55)
    }
    function levelHex(level) {
        return level === 3 ? "#dd3c17" : level === 2 ? "#e09a3c" : level === 1 ? "#a9b2b6" : "#8cf4f7f8"
    }
    function escaped(text) {
        return text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;")
    }

    color: "#0A0C0D"
    radius: 16
    border.width: 1
    border.color: "#23272A"

    Row {
        id: header
        x: 24
        y: 24
        spacing: 10
        ConsoleSectionTitle {
            anchors.verticalCenter: parent.verticalCenter
            text: "LOG"
        }
        Item { width: 10; height: 1 }
        Repeater {
            model: box.console.logChips
            delegate: Rectangle {
                required property var modelData
                objectName: "logChip" + modelData.label
                width: chipText.implicitWidth + 20
                height: chipText.implicitHeight + 10
                radius: 6
                color: "#1B1E20"
                border.width: modelData.selected ? 2 : 1
                border.color: modelData.selected ? box.levelColor(modelData.level) : "#2C3134"
                ConsoleText {
                    id: chipText
                    anchors.centerIn: parent
                    text: modelData.label
                    mono: true
                    font.pixelSize: 15
                    color: box.levelColor(modelData.level)
                }
                MouseArea {
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: box.console.setLogLevel(modelData.level)
                }
            }
        }
    }

    ListView {
        id: list
        objectName: "logList"
        anchors.fill: parent
        anchors.topMargin: header.y + header.height + 16
        anchors.leftMargin: 24
        anchors.rightMargin: 10
        anchors.bottomMargin: 16
        clip: true
        spacing: 6
        boundsBehavior: Flickable.StopAtBounds
        // A new entry replaces the model; the list keeps where the technician scrolled to.
        property var lines: box.console.logLines
        onLinesChanged: {
            const y = contentY
            model = lines
            contentY = y
            returnToBounds()
        }
        ScrollBar.vertical: ScrollBar {
            policy: ScrollBar.AlwaysOn
            width: 10
        }
        delegate: ConsoleText {
            required property var modelData
            width: list.width - 20
            mono: true
            font.pixelSize: 15
            textFormat: Text.StyledText
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
            color: box.levelColor(modelData.level)
            text: "<font color=\"#8cf4f7f8\">" + modelData.time + " </font>"
                  + "<b>[" + modelData.label + "] </b>" + box.escaped(modelData.message)
        }
    }
}
