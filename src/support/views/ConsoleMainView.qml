import QtQuick
import QtQuick.Controls.Basic
import Qiro.Support

// The console's main view. Landscape: a scrolling left column (info, metrics, display card,
// button groups) and the log at full height on the right, 32 units apart. Portrait: one column
// with 20 units between the sections and the log taking the height the others leave.
Loader {
    id: main

    required property SupportConsole console
    property bool portrait: false

    sourceComponent: portrait ? tallLayout : wideLayout

    Component {
        id: wideLayout
        Item {
            Flickable {
                id: left
                width: Math.round((parent.width - 32) * 0.56)
                height: parent.height
                contentHeight: leftColumn.implicitHeight
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

                Column {
                    id: leftColumn
                    width: left.width - 16
                    spacing: 22
                    ConsoleInfoBlock { width: parent.width; console: main.console }
                    ConsoleMetrics { width: parent.width; console: main.console }
                    ConsoleDisplayCard { width: parent.width; console: main.console }
                    ConsoleButtonGroups {
                        width: parent.width
                        topPadding: 2 // 24 units below the display card
                        console: main.console
                    }
                }
            }
            ConsoleLogBox {
                x: left.width + 32
                width: parent.width - x
                height: parent.height
                console: main.console
            }
        }
    }

    Component {
        id: tallLayout
        Column {
            id: tall
            spacing: 20
            ConsoleInfoBlock { id: info; width: parent.width; console: main.console }
            ConsoleMetrics { id: metrics; width: parent.width; console: main.console }
            ConsoleDisplayCard { id: display; width: parent.width; console: main.console }
            ConsoleLogBox {
                width: parent.width
                height: Math.max(240, tall.height - info.height - metrics.height - display.height
                                      - groups.implicitHeight - 4 * tall.spacing)
                console: main.console
            }
            ConsoleButtonGroups { id: groups; width: parent.width; console: main.console }
        }
    }
}
