#pragma once

// What the screen shows: the boot stage (splash, onboarding, running), the status line, the
// overlay flags (diagnostics HUD, design overlay, blackout, support console, customer menu,
// the Kennung over running content), the quarter turns and the toast. It holds state and
// small rules only; the shell decides when it changes. UI thread only.

#include "app/remote_keys.h"

#include <QObject>
#include <QQmlEngine>
#include <QString>
#include <QTimer>

#include <chrono>
#include <optional>

class ScreenState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("owned by the player shell")

    Q_PROPERTY(ShellState shellState READ shellState NOTIFY changed)
    Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
    Q_PROPERTY(QString bootState READ bootState NOTIFY changed)
    Q_PROPERTY(QString registerMode READ registerMode NOTIFY changed)
    Q_PROPERTY(bool showRegistration READ showRegistration NOTIFY changed)
    Q_PROPERTY(bool hudVisible READ hudVisible NOTIFY changed)
    Q_PROPERTY(bool designOverlay READ designOverlay NOTIFY changed)
    Q_PROPERTY(bool blackout READ blackout NOTIFY changed)
    Q_PROPERTY(bool consoleOpen READ consoleOpen NOTIFY changed)
    Q_PROPERTY(bool menuOpen READ menuOpen NOTIFY changed)
    Q_PROPERTY(int menuSelection READ menuSelectionIndex NOTIFY changed)
    Q_PROPERTY(int quarterTurns READ quarterTurns NOTIFY changed)
    Q_PROPERTY(QString toastText READ toastTextValue NOTIFY changed)
    Q_PROPERTY(bool toastVisible READ toastVisible NOTIFY changed)

public:
    enum class ShellState { splash, onboarding, running };
    Q_ENUM(ShellState)

    static constexpr int toastSeconds = 2;

    // `second` is the length of one second on the toast's timer.
    explicit ScreenState(std::chrono::milliseconds second = std::chrono::seconds(1), QObject *parent = nullptr);

    static QString stateName(ShellState state);

    ShellState shellState() const { return _shellState; }
    QString statusText() const { return _statusText; }
    // What the boot overlay shows: "splash", "register" or "ready"; and its mode for
    // "register": "onboarding" before content ran, "info" over running content.
    QString bootState() const;
    QString registerMode() const;
    bool showRegistration() const { return _showRegistration; }
    bool hudVisible() const { return _hudVisible; }
    bool designOverlay() const { return _designOverlay; }
    bool blackout() const { return _blackout; }
    bool consoleOpen() const { return _consoleOpen; }
    bool menuOpen() const { return _menuOpen; }
    remote_keys::CustomerMenuButton menuSelection() const { return _menuSelection; }
    int menuSelectionIndex() const { return int(_menuSelection); }
    int quarterTurns() const { return _quarterTurns; }
    std::optional<QString> toastText() const { return _toastText; }
    QString toastTextValue() const { return _toastText.value_or(QString()); }
    bool toastVisible() const { return _toastText.has_value(); }

    // A change of the boot stage is logged ("Zustand: …").
    void setState(ShellState state);
    void setStatusText(const QString &text);
    // Back to the splash with `status`, in one change: the console and the Kennung over
    // content close.
    void showSplash(const QString &status);
    void setShowRegistration(bool shown);
    void toggleRegistration() { setShowRegistration(!_showRegistration); }
    void toggleHud();
    void toggleDesignOverlay();
    // The black layer over everything (outside operating hours); the screen fades it.
    void setBlackout(bool blackout);
    void setConsoleOpen(bool open);
    void toggleConsole() { setConsoleOpen(!_consoleOpen); }
    // Opening the menu focuses its close button.
    void toggleMenu();
    void setMenuOpen(bool open);
    void selectPreviousMenuButton();
    void selectNextMenuButton();
    // False when the screen already had that many turns.
    bool setQuarterTurns(int turns);
    // Shown for two seconds; a new toast replaces the one on show.
    void showToast(const QString &text);
    // Stops the toast's timer (the screen is going away).
    void stop();

signals:
    void changed();

private:
    std::chrono::milliseconds _second;
    ShellState _shellState = ShellState::splash;
    QString _statusText = QStringLiteral("Starte …");
    bool _showRegistration = false;
    bool _hudVisible = false;
    bool _designOverlay = false;
    bool _blackout = false;
    bool _consoleOpen = false;
    bool _menuOpen = false;
    remote_keys::CustomerMenuButton _menuSelection = remote_keys::CustomerMenuButton::close;
    int _quarterTurns = 0;
    std::optional<QString> _toastText;
    QTimer *_toastTimer = nullptr;
};
