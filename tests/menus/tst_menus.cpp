// The menu tree, the handlers bound by item name and the menu-enabling pass.
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QtTest>

#include "core/MenuBar1.h"
#include "platform/Menus.h"

namespace {

// A window that shows the shared menu bar.
class MenuWindow : public QMainWindow
{
public:
    // Each window builds its own QMenuBar from the one shared MenuBar1 tree. The resize gives the
    // window a real size so that it can be shown and made active.
    MenuWindow()
    {
        setMenuBar(MenuBar1::instance()->CreateQMenuBar(this));
        resize(300, 200);
    }
};

// Shows the window and waits until it is active, then checks that Menus agrees it is the front
// window. The later tests rely on this activation to run the enabling pass for that window.
void activate(QWidget *window)
{
    window->show();
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window));
    QCOMPARE(Menus::FrontWindow(), window);
}

} // namespace

// QtTest runs the private slots in the order they are declared, and calls cleanup after each one.
class TestMenus : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void items_data();
    void items();
    void treeOrder();
    void sharedInstance();
    void shortcutText_data();
    void shortcutText();

    void systemItemsFollowTheEnablingHandler();
    void passRunsWhenAMenuOpensAndWhenTheFrontWindowChanges();
    void frontWindowBeforeApplication();
    void quitItemQuitsThroughTheHook();
    void editItemsActOnTheFocusedField();
};

void TestMenus::initTestCase()
{
    // The bar is installed once, before any slot looks an item up by name or dispatches one.
    Menus::SetApplicationMenuBar(MenuBar1::instance());
}

void TestMenus::cleanup()
{
    // These undo application bindings and the quit hook that a test may have left set, so that no
    // handler carries over into the next slot. Window bindings need no undoing here, because they
    // end with their window, which is deleted below.
    for (const QString &name : {QStringLiteral("FilePreferences"), QStringLiteral("FileQuit"),
                                QStringLiteral("SystemUploadtoRAM")})
        Menus::BindApplicationHandler(name, nullptr);
    Menus::SetQuitHandler(nullptr);
    // The shared menus are top-level widgets too: delete only the test's windows.
    QList<QPointer<QWidget>> windows;
    // The windows are held as QPointers, so a window already deleted becomes null, and qDeleteAll
    // on a null pointer does nothing. Windows made on a slot's stack are gone before cleanup runs.
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (dynamic_cast<MenuWindow *>(w))
            windows << w;
    }
    qDeleteAll(windows);
}

// Each row is tagged with the item's name. An empty menu column marks a top-level menu owned by
// the bar itself. The shortcut column holds the item's own text, and keys holds the portable Qt
// form that the text should parse to.
void TestMenus::items_data()
{
    QTest::addColumn<QString>("menu");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("shortcut");
    QTest::addColumn<QString>("keys");
    QTest::addColumn<bool>("autoEnable");
    QTest::addColumn<int>("kind");

    // Short alias so that the rows fit on one line.
    const int P = MenuItem::Plain;
    auto row = [](const char *name, const char *menu, const char *caption, const char *shortcut, const char *keys,
                  bool autoEnable, int kind) {
        QTest::newRow(name) << QString::fromUtf8(menu) << QString::fromUtf8(caption) << QString::fromUtf8(shortcut)
                            << QString::fromUtf8(keys) << autoEnable << kind;
    };
    row("FileMenu", "", "&File", "", "", true, P);
    row("EditMenu", "", "&Edit", "", "", true, P);
    row("SystemMenu", "", "&System", "", "", true, P);
    row("HelpMenu", "", "&Help", "", "", true, P);
    row("FileOpen", "FileMenu", "&Open Brenik System File...", "Cmd+O", "Ctrl+O", true, P);
    row("FileCloseWindow", "FileMenu", "&Close Window", "Cmd+W", "Ctrl+W", true, P);
    row("UntitledSeparator2", "FileMenu", "-", "", "", true, P);
    row("FilePreferences", "FileMenu", "Pre&ferences...", "Cmd+,", "Ctrl+,", true, MenuItem::PreferencesItem);
    row("UntitledSeparator3", "FileMenu", "-", "", "", true, P);
    // The doubled "Cmd" folds into a single Ctrl, so the keys are just Ctrl+Q.
    row("FileQuit", "FileMenu", "&Quit", "Cmd+Cmd+Q", "Ctrl+Q", true, MenuItem::QuitItem);
    row("EditUndo", "EditMenu", "&Undo", "Cmd+Z", "Ctrl+Z", true, P);
    row("UntitledMenu1", "EditMenu", "-", "", "", true, P);
    row("EditCut", "EditMenu", "Cu&t", "Cmd+X", "Ctrl+X", true, P);
    row("EditCopy", "EditMenu", "&Copy", "Cmd+C", "Ctrl+C", true, P);
    row("EditPaste", "EditMenu", "&Paste", "Cmd+V", "Ctrl+V", true, P);
    row("EditClear", "EditMenu", "&Delete", "", "", true, P);
    row("UntitledMenu0", "EditMenu", "-", "", "", true, P);
    row("EditSelectAll", "EditMenu", "Select &All", "Cmd+A", "Ctrl+A", true, P);
    // Only the two upload items have autoEnable set to false. Because of this, they stay disabled
    // unless a window's enabling handler turns them on, which is what
    // systemItemsFollowTheEnablingHandler depends on.
    row("SystemUploadtoRAM", "SystemMenu", "Upload to R&AM", "Cmd+U", "Ctrl+U", false, P);
    row("SystemUploadtoEEPROM", "SystemMenu", "Upload to R&OM", "Cmd+Shift+U", "Ctrl+Shift+U", false, P);
    row("HelpHelp", "HelpMenu", "&Help", "", "", true, P);
    row("UntitledSeparator0", "HelpMenu", "-", "", "", true, P);
    row("HelpCheckforUpdate", "HelpMenu", "&Check for Update", "", "", true, P);
    row("HelpVisitWebsite", "HelpMenu", "&Visit Website", "", "", true, P);
    row("UntitledSeparator1", "HelpMenu", "-", "", "", true, P);
    row("AppleAbout", "HelpMenu", "About Brenik OS Updater", "", "", true, MenuItem::AboutItem);
}

// One item per row. The test finds the item by name and checks that its owner lists it under that
// name. It also checks its caption and text (a caption of "-" means a separator), its shortcut
// text against the parsed key sequence, its autoEnable flag, and its kind.
void TestMenus::items()
{
    QFETCH(QString, menu);
    QFETCH(QString, caption);
    QFETCH(QString, shortcut);
    QFETCH(QString, keys);
    QFETCH(bool, autoEnable);
    QFETCH(int, kind);
    const QString name = QString::fromUtf8(QTest::currentDataTag());

    MenuItem *item = Menus::FindItem(name);
    QVERIFY(item);
    QCOMPARE(item->Name(), name);
    QCOMPARE(item->objectName(), name);
    // An empty menu column stands for the bar, so the lookup for a top-level menu goes through
    // MenuBar1 itself.
    MenuItem *owner = menu.isEmpty() ? MenuBar1::instance() : Menus::FindItem(menu);
    QCOMPARE(owner->Child(name), item);
    QCOMPARE(item->Caption(), caption);
    QCOMPARE(item->isSeparator(), caption == QLatin1String("-"));
    if (!item->isSeparator())
        QCOMPARE(item->text(), caption);
    QCOMPARE(item->ShortcutText(), shortcut);
    QCOMPARE(item->shortcut(), QKeySequence::fromString(keys, QKeySequence::PortableText));
    QCOMPARE(item->AutoEnable, autoEnable);
    QCOMPARE(int(item->ItemKind()), kind);
    // The Preferences, Quit and About kinds map to Qt's menu roles. Every other kind has NoRole.
    const QAction::MenuRole role = kind == MenuItem::PreferencesItem ? QAction::PreferencesRole
                                   : kind == MenuItem::QuitItem      ? QAction::QuitRole
                                   : kind == MenuItem::AboutItem     ? QAction::AboutRole
                                                                     : QAction::NoRole;
    QCOMPARE(item->menuRole(), role);
}

// Walks each menu by Count and Item(i) to check the order of its children. The total is 4 menus +
// 6 + 8 + 2 + 6 items = 26.
void TestMenus::treeOrder()
{
    auto names = [](const MenuItem *parent) {
        QStringList list;
        for (int i = 0; i < parent->Count(); ++i)
            list << parent->Item(i)->Name();
        return list;
    };
    MenuBar1 *bar = MenuBar1::instance();
    QCOMPARE(names(bar), QStringList({"FileMenu", "EditMenu", "SystemMenu", "HelpMenu"}));
    QCOMPARE(names(bar->Child("FileMenu")), QStringList({"FileOpen", "FileCloseWindow", "UntitledSeparator2",
                                                         "FilePreferences", "UntitledSeparator3", "FileQuit"}));
    QCOMPARE(names(bar->Child("EditMenu")), QStringList({"EditUndo", "UntitledMenu1", "EditCut", "EditCopy",
                                                         "EditPaste", "EditClear", "UntitledMenu0", "EditSelectAll"}));
    QCOMPARE(names(bar->Child("SystemMenu")), QStringList({"SystemUploadtoRAM", "SystemUploadtoEEPROM"}));
    QCOMPARE(names(bar->Child("HelpMenu")), QStringList({"HelpHelp", "UntitledSeparator0", "HelpCheckforUpdate",
                                                         "HelpVisitWebsite", "UntitledSeparator1", "AppleAbout"}));
    QCOMPARE(bar->AllItems().size(), 26);

    // What a window's menu bar shows is the same tree, in the same order.
    MenuWindow window;
    // The title actions on a window's bar are the MenuItem objects themselves, not copies of them.
    const QList<QAction *> titles = window.menuBar()->actions();
    QCOMPARE(titles.size(), 4);
    QCOMPARE(titles.at(0), bar->Child("FileMenu"));
    QCOMPARE(titles.at(0)->menu(), bar->Child("FileMenu")->Menu());
    QCOMPARE(bar->Child("FileMenu")->Menu()->actions().at(0), Menus::FindItem("FileOpen"));
}

void TestMenus::sharedInstance()
{
    MenuBar1 *first = MenuBar1::instance();
    QCOMPARE(MenuBar1::instance(), first);
    // Still 26 after earlier slots have built menu bars, so building a bar adds no items to the
    // tree.
    QCOMPARE(first->AllItems().size(), 26);

    // Two windows show one tree: a caption changed once is seen in both.
    MenuWindow a, b;
    QCOMPARE(a.menuBar()->actions(), b.menuBar()->actions());
    MenuItem *about = Menus::FindItem("AppleAbout");
    about->SetCaption("&About Brenik OS Updater");
    // Index 3 is HelpMenu, and its last action is AppleAbout. The change shows through b's bar,
    // even though it was made once, on the item.
    QCOMPARE(b.menuBar()->actions().at(3)->menu()->actions().last()->text(), QString("&About Brenik OS Updater"));
    // Restores the caption so that later slots see the tree as it was.
    about->SetCaption("About Brenik OS Updater");
}

// "Cmd" maps to Ctrl, "Option" to Alt, and "Shift" to Shift. In "Cmd++", the "+" after the
// separator is the key itself. An unknown modifier, or a text with no key after the last "+",
// gives an empty sequence.
void TestMenus::shortcutText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QKeySequence>("keys");
    QTest::newRow("command twice") << "Cmd+Cmd+Q" << QKeySequence(Qt::CTRL | Qt::Key_Q);
    QTest::newRow("shift") << "Cmd+Shift+U" << QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_U);
    QTest::newRow("comma") << "Cmd+," << QKeySequence(Qt::CTRL | Qt::Key_Comma);
    QTest::newRow("plus key") << "Cmd++" << QKeySequence(Qt::CTRL | Qt::Key_Plus);
    QTest::newRow("option") << "Option+Cmd+K" << QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_K);
    QTest::newRow("empty") << "" << QKeySequence();
    QTest::newRow("unknown modifier") << "Hyper+X" << QKeySequence();
    QTest::newRow("no key") << "Cmd+" << QKeySequence();
}

void TestMenus::shortcutText()
{
    QFETCH(QString, text);
    QFETCH(QKeySequence, keys);
    QCOMPARE(MenuItem::KeySequenceFor(text), keys);
}

// The window's enabling handler enables both upload items only once fileAccepted is true. Until
// then, the pass leaves them disabled because their autoEnable is false.
void TestMenus::systemItemsFollowTheEnablingHandler()
{
    MenuItem *ram = Menus::FindItem("SystemUploadtoRAM");
    MenuItem *eeprom = Menus::FindItem("SystemUploadtoEEPROM");
    int ramRuns = 0, eepromRuns = 0;
    bool fileAccepted = false;

    auto *window = new MenuWindow;
    Menus::BindWindowHandler(window, "SystemUploadtoRAM", [&] { ++ramRuns; return true; });
    Menus::BindWindowHandler(window, "SystemUploadtoEEPROM", [&] { ++eepromRuns; return true; });
    Menus::SetEnableMenuItemsHandler(window, [&] {
        if (fileAccepted) {
            ram->setEnabled(true);
            eeprom->setEnabled(true);
        }
    });
    activate(window);

    // No file yet: disabled at every pass, and the shortcuts do nothing.
    Menus::RunEnablingPass();
    QVERIFY(!ram->isEnabled());
    QVERIFY(!eeprom->isEnabled());
    for (MenuItem *item : MenuBar1::instance()->AllItems()) {
        if (item != ram && item != eeprom)
            QVERIFY2(item->isEnabled(), qPrintable(item->Name()));
    }
    // A disabled QAction neither fires its shortcut nor responds to trigger(), so neither run
    // counter moves.
    QTest::keyClick(window, Qt::Key_U, Qt::ControlModifier);
    QTest::keyClick(window, Qt::Key_U, Qt::ControlModifier | Qt::ShiftModifier);
    ram->trigger();
    QCOMPARE(ramRuns, 0);
    QCOMPARE(eepromRuns, 0);

    // A file accepted: the window's handler enables both, and the shortcuts reach it.
    fileAccepted = true;
    Menus::RunEnablingPass();
    QVERIFY(ram->isEnabled());
    QVERIFY(eeprom->isEnabled());
    QTest::keyClick(window, Qt::Key_U, Qt::ControlModifier);
    QCOMPARE(ramRuns, 1);
    QTest::keyClick(window, Qt::Key_U, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(eepromRuns, 1);

    // Rejected again: a shortcut on a still-enabled item is checked by a fresh pass first.
    fileAccepted = false;
    QVERIFY(ram->isEnabled());
    // Dispatch runs a fresh pass first. The handler no longer enables the item, so the pass
    // disables it, and Dispatch returns false without calling the handler.
    QVERIFY(!Menus::Dispatch(ram));
    QCOMPARE(ramRuns, 1);
    QVERIFY(!ram->isEnabled());
}

// Making a window active runs the pass with that window's enabling handler. A window that has none
// leaves the non-auto-enabled items disabled.
void TestMenus::passRunsWhenAMenuOpensAndWhenTheFrontWindowChanges()
{
    MenuItem *ram = Menus::FindItem("SystemUploadtoRAM");
    auto *main = new MenuWindow;
    Menus::SetEnableMenuItemsHandler(main, [ram] { ram->setEnabled(true); });
    activate(main);
    QVERIFY(ram->isEnabled());

    // Another window in front: its pass has no enabling handler.
    auto *other = new MenuWindow;
    activate(other);
    QVERIFY(!ram->isEnabled());

    activate(main);
    QVERIFY(ram->isEnabled());

    // Opening a menu runs the pass.
    ram->setEnabled(false);
    // The signal is emitted directly to stand for the user opening the System menu.
    emit MenuBar1::instance()->Child("SystemMenu")->Menu()->aboutToShow();
    QVERIFY(ram->isEnabled());

    // The bindings end with their window.
    delete main;
    activate(other);
    QVERIFY(!ram->isEnabled());
}

// A command goes first to the front window's handler, then to the application's handler. A window
// handler that returns false passes the command on, and the items' shortcuts follow the same
// route.
void TestMenus::frontWindowBeforeApplication()
{
    MenuItem *prefs = Menus::FindItem("FilePreferences");
    QStringList calls;
    bool windowHandles = true;
    Menus::BindApplicationHandler("FilePreferences", [&] { calls << "app"; return true; });

    auto *main = new MenuWindow;
    Menus::BindWindowHandler(main, "FilePreferences", [&] { calls << "window"; return windowHandles; });
    activate(main);

    prefs->trigger();
    QCOMPARE(calls, QStringList({"window"}));

    // A window handler that declines passes the command on.
    calls.clear();
    windowHandles = false;
    prefs->trigger();
    QCOMPARE(calls, QStringList({"window", "app"}));

    // With a window in front that binds nothing, the application answers.
    calls.clear();
    auto *other = new MenuWindow;
    activate(other);
    prefs->trigger();
    QCOMPARE(calls, QStringList({"app"}));

    // The shortcut goes the same way.
    calls.clear();
    windowHandles = true;
    activate(main);
    // Ctrl+Comma matches the keys parsed from FilePreferences' "Cmd+," text.
    QTest::keyClick(main, Qt::Key_Comma, Qt::ControlModifier);
    QCOMPARE(calls, QStringList({"window"}));

    // No handler anywhere: nothing handles it.
    Menus::BindApplicationHandler("FilePreferences", nullptr);
    activate(other);
    // The front window binds nothing and the application handler is gone, so Dispatch reports the
    // command as unhandled.
    QVERIFY(!Menus::Dispatch(prefs));
}

// Both the Ctrl+Q shortcut and a direct trigger of FileQuit reach the hook set with
// SetQuitHandler. Each one adds one to the counter.
void TestMenus::quitItemQuitsThroughTheHook()
{
    int quits = 0;
    Menus::SetQuitHandler([&] { ++quits; });
    auto *window = new MenuWindow;
    activate(window);
    QTest::keyClick(window, Qt::Key_Q, Qt::ControlModifier);
    QCOMPARE(quits, 1);
    Menus::FindItem("FileQuit")->trigger();
    QCOMPARE(quits, 2);
}

// The Edit items act on whichever widget has focus. QTRY_COMPARE is used because focus arrives
// through events, so it keeps polling until the line edit has it.
void TestMenus::editItemsActOnTheFocusedField()
{
    auto *window = new MenuWindow;
    auto *field = new QLineEdit("Brenik", window);
    window->setCentralWidget(field);
    activate(window);
    field->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), field);

    Menus::FindItem("EditSelectAll")->trigger();
    QCOMPARE(field->selectedText(), QString("Brenik"));
    // With the whole text selected, Clear deletes the selection and leaves the field empty. Undo
    // then brings back all six characters.
    Menus::FindItem("EditClear")->trigger();
    QCOMPARE(field->text(), QString());
    Menus::FindItem("EditUndo")->trigger();
    QCOMPARE(field->text(), QString("Brenik"));

    // A read-only field is not changed.
    field->setReadOnly(true);
    Menus::FindItem("EditSelectAll")->trigger();
    Menus::FindItem("EditClear")->trigger();
    QCOMPARE(field->text(), QString("Brenik"));
}

// Creates the application object that the widgets need, then runs the slots of TestMenus.
QTEST_MAIN(TestMenus)
#include "tst_menus.moc"
