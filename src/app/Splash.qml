import QtQuick
import Qiro.Ui

// Plain start screen on the page background.
Rectangle {
    color: QiroTheme.material.pageBackground

    EyebrowLabel {
        anchors.centerIn: parent
        text: "QIRO Player"
    }
}
