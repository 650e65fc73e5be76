import QtQuick
import Qiro.Stage

// The design overlay over the stage box: grid in canvas units, thirds and centre lines, region
// outlines with labels, a crosshair, a readout bar and a colour pick of the drawn stage.
Item {
    id: root
    required property StageScreen stage
    required property Item content   // the stage box as drawn (without the overlay)
}
