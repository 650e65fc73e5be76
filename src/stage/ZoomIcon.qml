import QtQuick
import QtQuick.Shapes

// A magnifier with a plus inside: the sign for "open the picture full-window".
Shape {
    id: root
    property color color: "white"
    property real lineWidth: Math.max(2, width / 12)

    readonly property real lensRadius: width * 0.3
    readonly property real lensCentre: width * 0.4

    width: 30
    height: 30
    antialiasing: true
    layer.enabled: true
    layer.samples: 4

    ShapePath {
        strokeColor: root.color
        strokeWidth: root.lineWidth
        fillColor: "transparent"
        capStyle: ShapePath.RoundCap
        PathAngleArc {
            centerX: root.lensCentre; centerY: root.lensCentre
            radiusX: root.lensRadius; radiusY: root.lensRadius
            startAngle: 0; sweepAngle: 360
        }
    }
    ShapePath {
        strokeColor: root.color
        strokeWidth: root.lineWidth * 1.4
        fillColor: "transparent"
        capStyle: ShapePath.RoundCap
        startX: root.lensCentre + root.lensRadius * 0.72; startY: root.lensCentre + root.lensRadius * 0.72
        PathLine { x: root.width * 0.92; y: root.height * 0.92 }
    }
    ShapePath {
        strokeColor: root.color
        strokeWidth: root.lineWidth
        fillColor: "transparent"
        capStyle: ShapePath.RoundCap
        startX: root.lensCentre - root.lensRadius * 0.5; startY: root.lensCentre
        PathLine { x: root.lensCentre + root.lensRadius * 0.5; y: root.lensCentre }
        PathMove { x: root.lensCentre; y: root.lensCentre - root.lensRadius * 0.5 }
        PathLine { x: root.lensCentre; y: root.lensCentre + root.lensRadius * 0.5 }
    }
}
