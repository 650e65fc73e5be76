// The key router's table: which action a key press asks for, given whether the customer menu is
// open, which of its buttons has the focus and whether content runs.
#include "app/key_router.h"

#include <QTest>

using key_router::KeyAction;
using key_router::KeyContext;
using remote_keys::CustomerMenuButton;


// A single data-driven case: each row gives one key event, its context and the one action route
// must return.
class TestKeyRouter : public QObject
{
    Q_OBJECT

private slots:
    // Key and modifiers are stored as int, which is the form route takes them in.
    void route_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("pressed");
        QTest::addColumn<bool>("autoRepeat");
        QTest::addColumn<bool>("menuOpen");
        QTest::addColumn<CustomerMenuButton>("selection");
        QTest::addColumn<bool>("running");
        QTest::addColumn<KeyAction>("action");

        // Only no modifier and Control occur, so the table checks the Ctrl variants of F2 and F5
        // and nothing more.
        const int none = Qt::NoModifier;
        const int ctrl = Qt::ControlModifier;
        const auto close = CustomerMenuButton::close;
        const auto portrait = CustomerMenuButton::portrait;
        const auto landscape = CustomerMenuButton::landscape;
        // key, modifiers, pressed, autoRepeat, menuOpen, selection, running → action
        QTest::newRow("F2 toggles the HUD") << int(Qt::Key_F2) << none << true << false << false << close << true << KeyAction::toggleHud;
        QTest::newRow("Ctrl+F2 toggles the design overlay") << int(Qt::Key_F2) << ctrl << true << false << false << close << true << KeyAction::toggleDesignOverlay;
        // A release or an auto-repeated press returns none, so a held key acts only on its first
        // press.
        QTest::newRow("key-up does nothing") << int(Qt::Key_F2) << none << false << false << false << close << true << KeyAction::none;
        QTest::newRow("a held key acts once") << int(Qt::Key_F2) << none << true << true << false << close << true << KeyAction::none;
        // F3 and F4 are checked with no content running, F2, F5 and F9 with content running; the
        // table does not fix whether running changes their result.
        QTest::newRow("F3 console") << int(Qt::Key_F3) << none << true << false << false << close << false << KeyAction::toggleConsole;
        QTest::newRow("F4 exit") << int(Qt::Key_F4) << none << true << false << false << close << false << KeyAction::exitPlayer;
        QTest::newRow("F5 update check") << int(Qt::Key_F5) << none << true << false << false << close << true << KeyAction::manualSync;
        QTest::newRow("Ctrl+F5 full resync") << int(Qt::Key_F5) << ctrl << true << false << false << close << true << KeyAction::fullResync;
        QTest::newRow("F9 Kennung") << int(Qt::Key_F9) << none << true << false << false << close << true << KeyAction::toggleRegistration;
        // Function keys keep their meaning while the menu is open.
        QTest::newRow("F2 with the menu open is still the HUD") << int(Qt::Key_F2) << none << true << false << true << close << true << KeyAction::toggleHud;
        QTest::newRow("a letter is not the shell's") << int(Qt::Key_A) << none << true << false << false << close << true << KeyAction::none;

        // Key_Info and Key_Menu both toggle the menu, whether it is open or closed.
        QTest::newRow("menu key opens the menu") << int(Qt::Key_Info) << none << true << false << false << close << true << KeyAction::toggleMenu;
        QTest::newRow("menu key closes an open menu") << int(Qt::Key_Menu) << none << true << false << true << portrait << true << KeyAction::toggleMenu;
        // With the menu closed, arrows, Escape and Return return none and are left to the page;
        // the selection column then has no effect.
        QTest::newRow("arrows without menu are not the shell's") << int(Qt::Key_Up) << none << true << false << false << close << false << KeyAction::none;
        QTest::newRow("escape without menu is not the shell's") << int(Qt::Key_Escape) << none << true << false << false << close << false << KeyAction::none;
        QTest::newRow("enter without menu is not the shell's") << int(Qt::Key_Return) << none << true << false << false << portrait << false << KeyAction::none;
        // Inside the menu, Up and Left step back and Down and Right step forward.
        QTest::newRow("up in the menu") << int(Qt::Key_Up) << none << true << false << true << close << true << KeyAction::menuPrevious;
        QTest::newRow("left in the menu") << int(Qt::Key_Left) << none << true << false << true << close << true << KeyAction::menuPrevious;
        QTest::newRow("down in the menu") << int(Qt::Key_Down) << none << true << false << true << close << true << KeyAction::menuNext;
        QTest::newRow("right in the menu") << int(Qt::Key_Right) << none << true << false << true << close << true << KeyAction::menuNext;
        // Return, Enter and Select act on the focused button: portrait and landscape choose that
        // orientation and close closes the menu. Back closes the menu whatever button has the
        // focus.
        QTest::newRow("select on portrait") << int(Qt::Key_Return) << none << true << false << true << portrait << true << KeyAction::portrait;
        QTest::newRow("keypad enter on landscape") << int(Qt::Key_Enter) << none << true << false << true << landscape << true << KeyAction::landscape;
        QTest::newRow("select on close") << int(Qt::Key_Select) << none << true << false << true << close << true << KeyAction::closeMenu;
        QTest::newRow("back closes the menu") << int(Qt::Key_Back) << none << true << false << true << portrait << true << KeyAction::closeMenu;

        // Channel keys act only when no content runs or the menu is open, Up giving portrait and
        // Down landscape. Over running content with the menu closed they return none.
        QTest::newRow("channel up turns the splash") << int(Qt::Key_ChannelUp) << none << true << false << false << close << false << KeyAction::portrait;
        QTest::newRow("channel down turns the splash back") << int(Qt::Key_ChannelDown) << none << true << false << false << close << false << KeyAction::landscape;
        QTest::newRow("channel keys over running content are not the shell's") << int(Qt::Key_ChannelUp) << none << true << false << false << close << true << KeyAction::none;
        QTest::newRow("channel keys with the menu open over content") << int(Qt::Key_ChannelDown) << none << true << false << true << close << true << KeyAction::landscape;
        QTest::newRow("held channel key acts once") << int(Qt::Key_ChannelUp) << none << true << true << false << close << false << KeyAction::none;
    }

    void route()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(bool, pressed);
        QFETCH(bool, autoRepeat);
        QFETCH(bool, menuOpen);
        QFETCH(CustomerMenuButton, selection);
        QFETCH(bool, running);
        QFETCH(KeyAction, action);
        // KeyContext is built in field order: menu open, selection, running.
        QCOMPARE(key_router::route(key, modifiers, pressed, autoRepeat, KeyContext{menuOpen, selection, running}), action);
    }
};

// QTEST_MAIN creates the full application object Qt Test picks for the build's modules, unlike
// QTEST_GUILESS_MAIN in the other tests.
QTEST_MAIN(TestKeyRouter)
#include "test_key_router.moc"
