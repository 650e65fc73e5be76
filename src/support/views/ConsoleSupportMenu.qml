import QtQuick
import QtQuick.Controls.Basic
import Qiro.Ui
import Qiro.Support

// The support menu behind the PIN: the identity card with the ForceKennung field and its
// buttons, then the recording, power-saving, pre-warming and display-mode sections, and the
// history of used ForceKennungen (last in portrait, a list on the right in landscape).
Item {
    id: menu

    required property SupportConsole console
    property bool portrait: false

    ConsoleBackHeader {
        id: header
        console: menu.console
        title: "SUPPORT-MENÜ"
    }

    Flickable {
        id: left
        anchors.top: header.bottom
        anchors.topMargin: 24
        anchors.bottom: parent.bottom
        width: menu.portrait ? menu.width : Math.round((menu.width - 40) * 0.6)
        contentHeight: sections.implicitHeight
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

        Column {
            id: sections
            width: left.width - 16
            spacing: 28

            ConsoleCard {
                width: parent.width
                Row {
                    ConsoleText { width: 170; text: "Eigen-Kennung"; role: "secondary" }
                    ConsoleText {
                        text: menu.console.ownKennung.toUpperCase()
                        mono: true
                        font.weight: Font.Bold
                    }
                }
                Row {
                    spacing: 12
                    StatusDot {
                        anchors.verticalCenter: parent.verticalCenter
                        ok: menu.console.forceActive
                    }
                    ConsoleText {
                        visible: menu.console.forceActive
                        text: "ForceKennung aktiv: "
                    }
                    ConsoleText {
                        visible: menu.console.forceActive
                        text: menu.console.effectiveKennung.toUpperCase()
                        mono: true
                        role: "accent"
                    }
                    ConsoleText {
                        visible: !menu.console.forceActive
                        text: "ForceKennung inaktiv (Eigen-Kennung)"
                        role: "secondary"
                    }
                }
                TextField {
                    id: kennungInput
                    objectName: "kennungInput"
                    width: parent.width
                    placeholderText: "Fremde Kennung (GUID) …"
                    inputMethodHints: Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
                    font.family: QiroTheme.monoFontFamily
                    font.pixelSize: 20
                    color: QiroTheme.lightText
                    placeholderTextColor: Qt.rgba(0.957, 0.969, 0.973, 0.55)
                    selectByMouse: true
                    padding: 14
                    background: Rectangle {
                        radius: 10
                        color: "#1B1E20"
                        border.width: kennungInput.activeFocus ? 2 : 1
                        border.color: kennungInput.activeFocus ? QiroTheme.cyan : "#2C3134"
                    }
                    onAccepted: activate()
                    function activate() {
                        if (menu.console.activateForce(text))
                            clear()
                    }
                }
                ConsoleText {
                    width: parent.width
                    text: "Aktivieren übernimmt die fremde Identität. Der bisherige Bestand bleibt zum schnellen Zurückwechseln erhalten (ca. 30 Tage)."
                    role: "dim"
                    font.pixelSize: 16
                    wrapMode: Text.Wrap
                }
                Flow {
                    width: parent.width
                    spacing: 12
                    ConsoleButton {
                        text: "Aktivieren"
                        primary: true
                        tap: () => kennungInput.activate()
                    }
                    ConsoleButton {
                        visible: menu.console.forceActive
                        text: "ForceKennung deaktivieren"
                        tap: () => menu.console.deactivateForce()
                    }
                    ConsoleButton {
                        text: "Kennung zurücksetzen"
                        tap: () => menu.console.resetKennung()
                    }
                }
            }

            ConsoleCard {
                width: parent.width
                ConsoleSectionTitle { width: parent.width; text: "AUFZEICHNUNG (SPIKE-SUCHE)" }
                ConsoleText {
                    width: parent.width
                    text: "Zeichnet je Sekunde alle Metriken auf (nur bei offener Konsole). Stop schreibt eine CSV auf den Desktop und zeigt eine Zusammenfassung mit den Spitzen."
                    role: "dim"
                    font.pixelSize: 16
                    wrapMode: Text.Wrap
                }
                ConsoleButton {
                    objectName: "recordingButton"
                    text: menu.console.recording ? "Aufzeichnung stoppen (" + menu.console.recordedCount + "s)"
                                                 : "Aufzeichnung starten"
                    primary: menu.console.recording
                    tap: menu.console.recordingBusy ? null
                       : menu.console.recording ? () => menu.console.stopRecording()
                       : () => menu.console.startRecording()
                }
                ConsoleResultBox { text: menu.console.recordingStatus }
            }

            ConsoleCard {
                width: parent.width
                ConsoleSectionTitle {
                    width: parent.width
                    experimental: true
                    text: "STROMSPAREN AUSSERHALB DER BETRIEBSZEIT (EXPERIMENTELL)"
                }
                ConsoleText {
                    width: parent.width
                    text: "Experimentell: wie das Gerät außerhalb der Schaltzeiten spart. Umstellung wirkt sofort und bleibt am Gerät gespeichert — so lässt sich der PC-Ruhezustand gerätweise ausrollen."
                    role: "dim"
                    font.pixelSize: 16
                    wrapMode: Text.Wrap
                }
                Flow {
                    width: parent.width
                    spacing: 12
                    Repeater {
                        model: menu.console.powerButtons
                        delegate: ConsoleButton {
                            required property var modelData
                            text: modelData.label
                            primary: modelData.primary
                            tap: () => menu.console.setPowerMode(modelData.key)
                        }
                    }
                    ConsoleButton {
                        visible: menu.console.powerMode === "suspend"
                        text: "Test"
                        tap: menu.console.powerBusy ? null : () => menu.console.testPower()
                    }
                    ConsoleButton {
                        visible: menu.console.powerMode === "suspend"
                        text: "Aktivieren (Admin)"
                        tap: menu.console.powerBusy ? null : () => menu.console.enablePower()
                    }
                }
                ConsoleResultBox { text: menu.console.powerStatus }
            }

            ConsoleCard {
                width: parent.width
                ConsoleSectionTitle {
                    width: parent.width
                    experimental: true
                    text: "INHALTE VORWÄRMEN (EXPERIMENTELL)"
                }
                ConsoleText {
                    width: parent.width
                    text: "Experimentell: HTML- und Video-Sektoren aller Folien im Voraus laden und warm halten, damit der Folienwechsel ohne sichtbares Nachladen läuft. Kostet Ressourcen (mehrere WebViews/Video-Dekoder gleichzeitig offen) — auf schwacher Hardware ggf. abschalten. Umschalten wirkt sofort (die Bühne baut im gewählten Modus neu auf)."
                    role: "dim"
                    font.pixelSize: 16
                    wrapMode: Text.Wrap
                }
                Flow {
                    width: parent.width
                    spacing: 12
                    ConsoleButton {
                        text: "Ein (vorwärmen)"
                        primary: menu.console.warmPool
                        tap: () => menu.console.setWarmPool(true)
                    }
                    ConsoleButton {
                        text: "Aus (bei Bedarf laden)"
                        primary: !menu.console.warmPool
                        tap: () => menu.console.setWarmPool(false)
                    }
                }
            }

            ConsoleCard {
                id: modeCard
                width: parent.width
                readonly property bool offered: menu.console.modes.length > 0
                ConsoleSectionTitle { width: parent.width; text: "BILDSCHIRM-AUFLÖSUNG" }
                ConsoleText {
                    width: parent.width
                    text: modeCard.offered
                          ? "Auflösung/Wiederholrate des Panels umschalten (z. B. 30 → 60 Hz für flüssigere Bewegung). Wirkt sofort und bleibt gespeichert. Es werden nur vom Grafiktreiber unterstützte Modi angeboten."
                          : "Aktuell: " + menu.console.currentModeLabel + ". Umschalten ist auf dieser Plattform (noch) nicht verfügbar."
                    role: "dim"
                    font.pixelSize: 16
                    wrapMode: Text.Wrap
                }
                Flow {
                    width: parent.width
                    spacing: 12
                    Repeater {
                        model: menu.console.modes
                        delegate: ConsoleButton {
                            required property var modelData
                            required property int index
                            text: modelData.label
                            primary: modelData.current
                            tap: menu.console.modeBusy ? null : () => menu.console.setDisplayMode(index)
                        }
                    }
                }
                ConsoleResultBox { text: menu.console.modeStatus }
            }

            Loader {
                width: parent.width
                active: menu.portrait
                sourceComponent: historyList
            }
        }
    }

    Flickable {
        visible: !menu.portrait
        anchors.top: left.top
        anchors.bottom: parent.bottom
        x: left.width + 40
        width: menu.width - x
        contentHeight: wideHistory.implicitHeight
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
        Loader {
            id: wideHistory
            width: parent.width - 16
            active: !menu.portrait
            sourceComponent: historyList
        }
    }

    Component {
        id: historyList
        Column {
            spacing: 12
            ConsoleSectionTitle { text: "ZULETZT VERWENDET" }
            ConsoleText {
                visible: menu.console.history.length === 0
                text: "Noch keine ForceKennungen verwendet."
                role: "dim"
            }
            Repeater {
                model: menu.console.history
                delegate: Rectangle {
                    required property var modelData
                    required property int index
                    width: parent ? parent.width : 0
                    height: card.implicitHeight + 28
                    radius: 12
                    color: cardMouse.containsMouse ? "#23272A" : "#1B1E20"
                    Behavior on color { ColorAnimation { duration: 150 } }
                    Column {
                        id: card
                        x: 16
                        y: 14
                        width: parent.width - 32
                        spacing: 4
                        ConsoleText {
                            width: parent.width
                            text: modelData.kennung
                            mono: true
                            role: "accent"
                            elide: Text.ElideRight
                        }
                        ConsoleText {
                            width: parent.width
                            text: modelData.line
                            role: "secondary"
                            font.pixelSize: 15
                            elide: Text.ElideRight
                        }
                    }
                    MouseArea {
                        id: cardMouse
                        anchors.fill: parent
                        hoverEnabled: true
                        cursorShape: Qt.PointingHandCursor
                        onClicked: menu.console.activateHistory(index)
                    }
                }
            }
        }
    }
}
