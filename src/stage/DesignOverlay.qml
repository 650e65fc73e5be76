import QtQuick
import QtQuick.Window
import Qiro.Stage

// The design overlay over the stage box: grid in canvas units, thirds and centre lines, region
// outlines with labels, a crosshair, a readout bar and a colour pick of the drawn stage.
// While shown it takes every tap: a tap picks the colour under the pointer and reaches no region.
Item {
    id: root
    required property StageScreen stage
    required property Item content   // the stage box as drawn (without the overlay)

    readonly property alias model: overlayModel

    DesignOverlayModel {
        id: overlayModel
        target: root.stage.target
        stageScale: root.stage.scale
        canvasW: root.stage.canvasW
        canvasH: root.stage.canvasH
        regions: root.stage.designRegions
        windowWidth: root.Window.width
        windowHeight: root.Window.height
        devicePixelRatio: root.Screen.devicePixelRatio
    }

    DesignGrid {
        objectName: "designGrid"
        anchors.fill: parent
        stageScale: root.stage.scale
        canvasW: root.stage.canvasW
        canvasH: root.stage.canvasH
        regions: root.stage.designRegions
    }

    // Region labels, above the grid.
    Repeater {
        model: overlayModel.labels
        delegate: Rectangle {
            required property var modelData
            x: modelData.x
            y: modelData.y
            width: labelRow.implicitWidth + 8
            height: labelRow.implicitHeight + 4
            color: "#CC121415"
            border.width: 1
            border.color: modelData.nav ? "#FFA5CDD3" : "#FF0BBBD8"

            Row {
                id: labelRow
                x: 4
                y: 2
                spacing: 4
                Rectangle {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 10
                    height: 10
                    visible: modelData.hasColor
                    color: modelData.color
                }
                Text {
                    text: modelData.text
                    color: modelData.nav ? "#FFA5CDD3" : "#FF3BD0E8"
                    font.family: "IBM Plex Mono"
                    font.pixelSize: 11
                }
            }
        }
    }

    // The crosshair through the mouse position.
    Rectangle {
        objectName: "crosshairV"
        visible: overlayModel.hovering
        x: Math.floor(overlayModel.hover.x)
        width: 1
        height: root.height
        color: "#3BD0E8"
        opacity: 0.9
    }
    Rectangle {
        objectName: "crosshairH"
        visible: overlayModel.hovering
        y: Math.floor(overlayModel.hover.y)
        width: root.width
        height: 1
        color: "#3BD0E8"
        opacity: 0.9
    }

    // Takes every press over the stage box: a press picks a colour, nothing passes to the
    // regions below.
    MouseArea {
        objectName: "designPickArea"
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.AllButtons
        cursorShape: Qt.CrossCursor
        onPositionChanged: (mouse) => overlayModel.setHover(Qt.point(mouse.x, mouse.y))
        onExited: overlayModel.clearHover()
        onPressed: (mouse) => overlayModel.pick(root.content, Qt.point(mouse.x, mouse.y))
    }

    // The readout bar: centred, 10 px above the bottom edge, one line; takes no input.
    Rectangle {
        objectName: "designReadout"
        enabled: false
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 10
        width: Math.min(readoutRow.implicitWidth, root.width - 20) + 16
        height: readoutRow.implicitHeight + 8
        radius: 4
        color: "#E0121415"
        border.width: 1
        border.color: "#FF0BBBD8"

        Row {
            id: readoutRow
            x: 8
            y: 4
            spacing: 8
            Rectangle {
                objectName: "designSwatch"
                anchors.verticalCenter: parent.verticalCenter
                width: 16
                height: 16
                visible: overlayModel.hasPick
                color: overlayModel.pickedColor
                border.width: 1
                border.color: "#FFF4F7F8"
            }
            Text {
                objectName: "designReadoutText"
                text: overlayModel.readout
                color: "#FFF4F7F8"
                font.family: "IBM Plex Mono"
                font.pixelSize: 13
                elide: Text.ElideRight
                width: Math.min(implicitWidth, root.width - 20 - (overlayModel.hasPick ? 24 : 0))
            }
        }
    }
}
