import QtQuick
import Qiro.Ui

// Two status lights (network, server) and the host name with the IP address below them.
Column {
    id: root
    property bool hasNetwork: false
    property bool serverReachable: false
    property string hostName: "—"
    property string ipAddress: "—"

    spacing: 8

    Row {
        spacing: 12
        StatusDot { ok: root.hasNetwork; anchors.verticalCenter: parent.verticalCenter }
        Text {
            objectName: "networkLine"
            text: root.hasNetwork ? "Netzwerk vorhanden" : "Kein Netzwerk"
            font.family: QiroTheme.fontFamily
            font.pixelSize: 20
            color: "#FFA9B2B6"
        }
    }
    Row {
        spacing: 12
        StatusDot { ok: root.serverReachable; anchors.verticalCenter: parent.verticalCenter }
        Text {
            objectName: "serverLine"
            text: root.serverReachable ? "Server erreichbar" : "Server nicht erreichbar"
            font.family: QiroTheme.fontFamily
            font.pixelSize: 20
            color: "#FFA9B2B6"
        }
    }
    Text {
        objectName: "hostLine"
        x: 24
        width: root.width > 24 ? root.width - 24 : implicitWidth
        topPadding: 6
        elide: Text.ElideRight
        text: "Hostname: " + root.hostName + "   ·   IP: " + root.ipAddress
        font.family: QiroTheme.fontFamily
        font.pixelSize: 18
        color: "#8CF4F7F8"
    }
}
