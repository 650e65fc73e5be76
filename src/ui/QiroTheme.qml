pragma Singleton
import QtQuick

// The player's visual theme. `material` holds the application theme; the brand palette
// below it is shared by every screen (overlay, console, HUD).
QtObject {
    readonly property QtObject material: QtObject {
        readonly property string brightness: "dark"
        readonly property color pageBackground: "#FF121415"
        readonly property string fontFamily: "Montserrat"
        readonly property string monoFontFamily: "IBM Plex Mono"
        readonly property color primary: "#FF0BBBD8"
        readonly property color contentOnPrimary: "#FF121415"
        readonly property color secondary: "#FF49C451"
        readonly property color contentOnSecondary: "#FF000000"
        readonly property color error: "#FFDD3C17"
        readonly property color contentOnError: "#FF000000"
        readonly property color surface: "#FF121415"
        readonly property color contentOnSurface: "#FFF4F7F8"
        readonly property color background: "#FF121212"
        readonly property color contentOnBackground: "#FFFFFFFF"
        readonly property int themeChangeDuration: 200
    }

    // Brand palette
    readonly property color red: "#FFDD3C17"
    readonly property color cyan: "#FF0BBBD8"
    readonly property color paleBlue: "#FFA5CDD3"
    readonly property color green: "#FF49C451"
    readonly property color orange: "#FFE09A3C"
    readonly property color mutedText: "#FFA9B2B6"
    readonly property color lightText: "#FFF4F7F8"

    readonly property string fontFamily: material.fontFamily
    readonly property string monoFontFamily: material.monoFontFamily
}
