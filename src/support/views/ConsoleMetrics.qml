import QtQuick
import Qiro.Support

// The console's metrics section: the rows of the sampler's newest sample and, switched by
// "Graphen", the metric graphs below them.
ConsoleCard {
    id: section

    required property SupportConsole console

    Item {
        width: parent.width
        height: graphsButton.height
        ConsoleSectionTitle {
            anchors.verticalCenter: parent.verticalCenter
            text: "METRIKEN"
        }
        ConsoleButton {
            id: graphsButton
            objectName: "graphsButton"
            anchors.right: parent.right
            text: section.console.showGraphs ? "Graphen aus" : "Graphen"
            fontSize: 16
            tap: () => section.console.toggleGraphs()
        }
    }

    Column {
        width: parent.width
        spacing: 4
        Repeater {
            model: section.console.metricRows
            delegate: Row {
                required property var modelData
                width: parent ? parent.width : 0
                ConsoleText {
                    width: 120
                    text: modelData.label
                    role: "secondary"
                }
                ConsoleText {
                    width: parent.width - 120
                    text: modelData.value
                    mono: true
                    elide: Text.ElideRight
                }
            }
        }
    }

    Loader {
        id: graphs
        objectName: "graphsLoader"
        width: parent.width
        height: status === Loader.Ready ? (item.implicitHeight > 0 ? item.implicitHeight : 560) : 0
        visible: status === Loader.Ready
        source: section.console.showGraphs ? Qt.resolvedUrl("MetricGraphsView.qml") : ""
        onLoaded: item.sampler = Qt.binding(() => section.console.sampler)
    }
}
