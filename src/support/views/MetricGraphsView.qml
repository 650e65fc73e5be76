import QtQuick
import Qiro.Support

// The five metric charts of the last two minutes, in a grid: as many columns as fit 340 units
// each (one to three), 16 units apart. Redrawn whenever the sampler changes.
Item {
    id: root

    // The MetricsSampler whose ring is drawn.
    property QtObject sampler

    readonly property int columns: graphs.columns(width)

    implicitWidth: 1040
    implicitHeight: grid.implicitHeight

    MetricGraphsModel {
        id: graphs
        sampler: root.sampler
    }

    Grid {
        id: grid
        objectName: "graphsGrid"
        width: root.width
        columns: root.columns
        columnSpacing: 16
        rowSpacing: 16

        Repeater {
            model: graphs.charts

            MetricChart {
                required property QtObject modelData
                chart: modelData
                width: graphs.chartWidth(root.width)
            }
        }
    }
}
