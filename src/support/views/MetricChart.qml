import QtQuick
import QtCharts
import Qiro.Ui

// One metric chart: the caption, the line chart of the last two minutes (or "sammle …" while
// there is at most one sample) and the legend with each series' newest value. The chart's
// model (a MetricChartModel) fills the series and the axes; this file only lays them out.
Column {
    id: root

    required property QtObject chart

    readonly property color mainText: "#F4F7F8"
    readonly property color dimText: Qt.rgba(0xF4 / 255, 0xF7 / 255, 0xF8 / 255, 0.55)
    readonly property color borderColour: Qt.rgba(0xF4 / 255, 0xF7 / 255, 0xF8 / 255, 0.14)
    readonly property bool singleSeries: chart.seriesCount === 1

    spacing: 6

    Text {
        objectName: "chartCaption"
        text: root.chart.caption
        color: root.mainText
        font.family: QiroTheme.fontFamily
        font.pixelSize: 14
        font.weight: Font.DemiBold
    }

    Item {
        width: root.width
        height: 148

        Text {
            objectName: "chartCollecting"
            anchors.centerIn: parent
            visible: root.chart.collecting
            text: "sammle …"
            color: root.dimText
            font.family: QiroTheme.monoFontFamily
            font.pixelSize: 13
        }

        ChartView {
            id: view
            objectName: "chartView"
            anchors.fill: parent
            visible: !root.chart.collecting
            enabled: false // no touch or mouse interaction
            antialiasing: true
            legend.visible: false
            backgroundColor: "transparent"
            backgroundRoundness: 0
            plotAreaColor: "transparent"
            dropShadowEnabled: false
            margins.left: 0
            margins.right: 16
            margins.top: 6
            margins.bottom: 0
            animationOptions: ChartView.SeriesAnimations
            animationDuration: 150
            animationEasingCurve.type: Easing.Linear

            CategoryAxis {
                id: axisX
                labelsPosition: CategoryAxis.AxisLabelsPositionOnValue
                color: root.borderColour
                gridLineColor: root.borderColour
                minorGridVisible: false
                labelsColor: root.dimText
                labelsFont.family: QiroTheme.monoFontFamily
                labelsFont.pixelSize: 10
            }
            CategoryAxis {
                id: axisY
                labelsPosition: CategoryAxis.AxisLabelsPositionOnValue
                color: root.borderColour
                gridLineColor: root.borderColour
                minorGridVisible: false
                labelsColor: root.dimText
                labelsFont.family: QiroTheme.monoFontFamily
                labelsFont.pixelSize: 10
            }

            // A chart with one line: the area under it, filled with the line's colour fading
            // to transparent (the model sets the gradient).
            AreaSeries {
                id: fill
                objectName: "chartFill"
                axisX: axisX
                axisY: axisY
                visible: root.singleSeries
                borderWidth: 0
                borderColor: "transparent"
                upperSeries: LineSeries {}
            }
            LineSeries {
                id: line0
                objectName: "chartLine0"
                axisX: axisX
                axisY: axisY
                width: 2.2
                color: root.chart.colors[0]
                pointsVisible: false
            }
            LineSeries {
                id: line1
                objectName: "chartLine1"
                axisX: axisX
                axisY: axisY
                width: 2.2
                visible: root.chart.seriesCount > 1
                color: root.chart.seriesCount > 1 ? root.chart.colors[1] : "transparent"
                pointsVisible: false
            }

            Component.onCompleted: {
                root.chart.bindAxes(axisX, axisY)
                root.chart.bindSeries(0, line0)
                if (root.singleSeries)
                    root.chart.bindArea(fill)
                else
                    root.chart.bindSeries(1, line1)
            }
        }
    }

    Flow {
        width: root.width
        spacing: 14

        Repeater {
            model: root.chart.seriesCount

            Row {
                required property int index
                spacing: 6

                Rectangle {
                    width: 10
                    height: 10
                    anchors.verticalCenter: parent.verticalCenter
                    color: root.chart.colors[index]
                }
                Text {
                    objectName: "chartLegend" + index
                    text: root.chart.names[index] + "  " + root.chart.legend[index]
                    color: root.mainText
                    font.family: QiroTheme.monoFontFamily
                    font.pixelSize: 12
                }
            }
        }
    }
}
