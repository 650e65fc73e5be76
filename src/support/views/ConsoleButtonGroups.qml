import QtQuick
import Qiro.Support

// The console's button groups: "SUPPORT" with "Support-Menü", then one group per action group
// in the console's order, the buttons wrapped in rows.
Column {
    id: groups

    required property SupportConsole console

    spacing: 22

    Repeater {
        model: groups.console.buttonGroups
        delegate: Column {
            id: group
            required property var modelData
            width: groups.width
            spacing: 12
            ConsoleSectionTitle { text: group.modelData.title }
            Flow {
                width: parent.width
                spacing: 12
                Repeater {
                    model: group.modelData.buttons
                    delegate: ConsoleButton {
                        required property var modelData
                        text: modelData.label
                        primary: modelData.primary
                        tap: modelData.index < 0 ? () => groups.console.openSupportMenu()
                                                 : () => groups.console.runAction(modelData.index)
                    }
                }
            }
        }
    }
}
