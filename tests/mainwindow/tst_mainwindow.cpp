// The main window: its controls, what it shows once opened after the detection, its
// geometry, the port choice and its menu items.
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTextEdit>
#include <QtTest>

#include "core/App.h"
#include "core/MenuBar1.h"
#include "core/Preferences.h"
#include "platform/Menus.h"
#include "support/MainWindow.h"
#include "ui/winMain.h"

namespace {

// Empties all three port lists and refills them with count ports at matching indexes: count 3
// gives the names ttyS0, ttyS1 and ttyS2, and the paths /dev/ttyS0 to /dev/ttyS2. Ports holds each
// name paired with its path. Count 0 leaves every list empty.
void setPorts(App *app, int count)
{
    // All three lists are cleared first, so calls from init and again from a test replace the
    // ports instead of adding to them.
    app->Ports.clear();
    app->PortNames.clear();
    app->PortPaths.clear();
    for (int i = 0; i < count; ++i) {
        const QString name = QStringLiteral("ttyS%1").arg(i);
        app->Ports.append({name, QStringLiteral("/dev/") + name});
        app->PortNames.append(name);
        app->PortPaths.append(QStringLiteral("/dev/") + name);
    }
}

// The entries of the pop-up, in display order. The open test compares them with PortPaths, so the
// pop-up must list paths rather than names.
QStringList rows(const QComboBox *pop)
{
    QStringList result;
    for (int i = 0; i < pop->count(); ++i)
        result << pop->itemText(i);
    return result;
}

} // namespace

// QTest runs initTestCase once, then for each test runs init, the test and cleanup. All tests
// share the single App and winMain instances.
class TestMainWindow : public QObject
{
    Q_OBJECT

    App *app() { return App::instance(); }

private slots:
    void initTestCase()
    {
        // The shared menu bar is set up once before any window is opened, because windowAndFonts
        // expects it to appear in the window's own bar.
        Menus::SetApplicationMenuBar(MenuBar1::instance());
    }

    void init()
    {
        // These settings restore the shared App state that tests change: three ports, target on
        // the second, a known version and no saved window geometry. Without this, a test's result
        // would depend on which tests ran before it.
        setPorts(app(), 3);
        app()->TargetPort = 1;
        app()->TargetVersion = QStringLiteral("Brenik OS 2.5");
        // Default settings, so geometry saved by closeWindowKeepsGeometry or savedGeometry does
        // not move the next test's window.
        app()->Pref_WinMain = WindowSettings{};
    }

    void cleanup() { TestWindows::CloseAll(); }

    // Geometry is relative to the window's content widget. At open, no system file has been
    // accepted, so both upload buttons start disabled. Labels, the logo and the Load File button
    // take no focus.
    void controls_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("geometry");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("takesFocus");
        QTest::newRow("labVersion") << "labVersion" << QRect(20, 14, 172, 20) << "Target System Version:" << true << false;
        QTest::newRow("txtVersion") << "txtVersion" << QRect(20, 37, 273, 20) << "" << true << true;
        QTest::newRow("popPort") << "popPort" << QRect(20, 94, 273, 20) << "" << true << true;
        QTest::newRow("labPort") << "labPort" << QRect(20, 71, 172, 20) << "Target System Port:" << true << false;
        QTest::newRow("txtFile") << "txtFile" << QRect(20, 150, 273, 40) << "" << true << true;
        QTest::newRow("labFile") << "labFile" << QRect(20, 128, 172, 20) << "Brenik System File:" << true << false;
        QTest::newRow("btnLoadFile") << "btnLoadFile" << QRect(305, 151, 105, 22) << "Load File..." << true << false;
        QTest::newRow("cvLogo") << "cvLogo" << QRect(325, 27, 64, 64) << "" << true << false;
        QTest::newRow("btnUploadToEEPROM") << "btnUploadToEEPROM" << QRect(251, 230, 159, 20) << "Upload to EEPROM"
                                           << false << true;
        QTest::newRow("btnUploadToRAM") << "btnUploadToRAM" << QRect(80, 230, 159, 20) << "Upload to RAM" << false
                                        << true;
    }
    // Text is compared only for labels with a non-empty expected text and for push buttons. An
    // empty expected text therefore means the label's text is not compared.
    void controls()
    {
        QFETCH(QString, name);
        QFETCH(QRect, geometry);
        QFETCH(QString, text);
        QFETCH(bool, enabled);
        QFETCH(bool, takesFocus);

        winMain *window = TestWindows::OpenMainWindow();
        auto *control = window->Content()->findChild<QWidget *>(name);
        QVERIFY(control);
        QCOMPARE(control->parentWidget(), window->Content());
        QCOMPARE(control->geometry(), geometry);
        QVERIFY(control->isVisible());
        QCOMPARE(control->isEnabled(), enabled);
        QCOMPARE(control->focusPolicy() != Qt::NoFocus, takesFocus);
        if (auto *label = qobject_cast<QLabel *>(control); label && !text.isEmpty())
            QCOMPARE(label->text(), text);
        if (auto *button = qobject_cast<QPushButton *>(control)) {
            QCOMPARE(button->text(), text);
            // Neither button is default or auto-default, so Return does not press either of them.
            QVERIFY(!button->isDefault() && !button->autoDefault());
        }
    }

    void windowAndFonts()
    {
        winMain *window = TestWindows::OpenMainWindow();
        QCOMPARE(window->windowTitle(), QStringLiteral("Brenik OS Updater"));
        QCOMPARE(window->Content()->size(), QSize(430, 270));
        QVERIFY(!(window->windowFlags() & Qt::WindowMaximizeButtonHint));
        QVERIFY(window->windowFlags() & Qt::WindowMinimizeButtonHint);
        QVERIFY(window->windowFlags() & Qt::WindowCloseButtonHint);
        // The minimum and maximum sizes equal the current size, so the window cannot be resized.
        QCOMPARE(window->minimumSize(), window->size());
        QCOMPARE(window->maximumSize(), window->size());

        // The shared menus, shown in the window's own bar.
        QMenuBar *bar = window->WindowMenuBar();
        QVERIFY(bar && bar->isVisible());
        const QList<QAction *> menus = bar->actions();
        QCOMPARE(menus.size(), 4);
        QCOMPARE(menus.at(0), MenuBar1::instance()->FindItem(QStringLiteral("FileMenu"))->Menu()->menuAction());
        // The content must start below the menu bar rather than under it.
        QVERIFY(window->Content()->geometry().top() >= bar->geometry().bottom());

        const QFont plain = QApplication::font();
        QCOMPARE(window->labVersion->font(), plain);
        QCOMPARE(window->btnUploadToRAM->font(), plain);
        // The text areas and the pop-up use a smaller italic font than the application font.
        for (QWidget *small : {static_cast<QWidget *>(window->txtVersion), static_cast<QWidget *>(window->popPort),
                               static_cast<QWidget *>(window->txtFile)}) {
            QVERIFY(small->font().italic());
            QVERIFY(small->font().pointSizeF() < plain.pointSizeF());
        }
        for (QTextEdit *field : {window->txtVersion, window->txtFile}) {
            QVERIFY(field->isReadOnly());
            // Both fields are read-only and grey, and Tab moves on from them instead of typing a
            // tab.
            QCOMPARE(field->palette().color(QPalette::Base), QColor(185, 185, 185));
            QVERIFY(field->tabChangesFocus());
        }
        QCOMPARE(window->txtVersion->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        QCOMPARE(window->txtFile->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);

        // Tab goes through the controls that take the focus in their order.
        QList<QWidget *> chain;
        // This walks the focus chain from txtVersion, skipping widgets that take no focus or are
        // not direct children of the content. That drops the text areas' inner viewports and
        // scroll bars. The for-step moves past each collected widget, so the loop collects five
        // distinct stops in order.
        QWidget *w = window->txtVersion;
        for (int i = 0; i < 5; ++i, w = w->nextInFocusChain()) {
            while (w->focusPolicy() == Qt::NoFocus || w->parentWidget() != window->Content())
                w = w->nextInFocusChain();
            chain << w;
        }
        QCOMPARE(chain, (QList<QWidget *>{window->txtVersion, window->popPort, window->txtFile,
                                          window->btnUploadToEEPROM, window->btnUploadToRAM}));
    }

    // What the window shows after the detection; the fill never stores another port.
    void open_data()
    {
        // selected is the expected pop-up index. With a target port of -1, no row is selected and
        // the version stays empty even though TargetVersion is set.
        QTest::addColumn<int>("ports");
        QTest::addColumn<int>("targetPort");
        QTest::addColumn<QString>("targetVersion");
        QTest::addColumn<QString>("shownVersion");
        QTest::addColumn<int>("selected");
        QTest::newRow("target on the second port") << 3 << 1 << "Brenik OS 2.5" << "Brenik OS 2.5" << 1;
        QTest::newRow("target on the last port") << 3 << 2 << "v" << "v" << 2;
        QTest::newRow("no target, fallback port") << 3 << 0 << "" << "" << 0;
        QTest::newRow("single port") << 1 << 0 << "1.0" << "1.0" << 0;
        QTest::newRow("negative target port") << 3 << -1 << "ignored" << "" << -1;
    }
    void open()
    {
        QFETCH(int, ports);
        QFETCH(int, targetPort);
        QFETCH(QString, targetVersion);
        QFETCH(QString, shownVersion);
        QFETCH(int, selected);
        setPorts(app(), ports);
        app()->TargetPort = targetPort;
        app()->TargetVersion = targetVersion;

        winMain *window = TestWindows::OpenMainWindow();
        QCOMPARE(window->txtVersion->toPlainText(), shownVersion);
        QCOMPARE(rows(window->popPort), app()->PortPaths);
        QCOMPARE(window->popPort->currentIndex(), selected);
        // Filling the pop-up changes its current index. That change must not write back a
        // different TargetPort.
        QCOMPARE(app()->TargetPort, targetPort);
        // A freshly opened window has no accepted system file.
        QVERIFY(window->SystemFile.isEmpty());
        QVERIFY(window->txtFile->toPlainText().isEmpty());
    }

    void portChoiceIsStored()
    {
        winMain *window = TestWindows::OpenMainWindow();
        // Each index change is written to TargetPort immediately, while the version text stays
        // unchanged.
        window->popPort->setCurrentIndex(2);
        QCOMPARE(app()->TargetPort, 2);
        QCOMPARE(window->txtVersion->toPlainText(), QStringLiteral("Brenik OS 2.5"));
        window->popPort->setCurrentIndex(0);
        QCOMPARE(app()->TargetPort, 0);
    }

    // A saved corner inside a screen moves the window; its size stays pinned.
    void savedGeometry()
    {
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        winMain *window = winMain::instance();
        const QSize built = window->size();
        // The fields go top, left, width, height. The width of 999 and height of 50 are ignored,
        // because the window's size is fixed.
        app()->Pref_WinMain = WindowSettings{screen.top() + 40, screen.left() + 30, 999, 50};
        window->Open();
        QCOMPARE(window->geometry().topLeft(), QPoint(screen.left() + 30, screen.top() + 40));
        QCOMPARE(window->size(), built);
        QCOMPARE(window->Content()->size(), QSize(430, 270));
    }

    void savedCornerOutsideEveryScreen()
    {
        winMain *first = TestWindows::OpenMainWindow();
        const QPoint placement = first->geometry().topLeft();
        const QSize built = first->size();
        first->close();
        // Runs any deletion queued by the close now, so the next OpenMainWindow starts from a
        // window that is not the closed one.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

        // A corner at -5000, -5000 lies on no screen. The window must open where an unsaved window
        // opens, at its built size.
        app()->Pref_WinMain = WindowSettings{-5000, -5000, 430, 270};
        winMain *window = TestWindows::OpenMainWindow();
        QCOMPARE(window->geometry().topLeft(), placement);
        QCOMPARE(window->size(), built);
    }

    // "FileCloseWindow" closes the front main window as its close box does, keeping its
    // geometry; the next main window starts afresh.
    void closeWindowKeepsGeometry()
    {
        winMain *window = TestWindows::OpenMainWindow();
        // The window is moved away from its default place, so the saved corner can be told apart
        // from the default.
        window->move(window->pos() + QPoint(15, 25));
        const QRect geometry = window->geometry();
        MenuItem *item = window->FileCloseWindow();
        QVERIFY(item);
        // Dispatching the item must report true and hide the window, as its close box does.
        QVERIFY(Menus::Dispatch(item));
        QVERIFY(!window->isVisible());
        const WindowSettings saved = app()->Pref_WinMain;
        // The saved settings hold exactly the geometry the window had just before closing.
        QCOMPARE(QRect(saved.Left, saved.Top, saved.Width, saved.Height), geometry);

        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // TargetPort is changed before reopening. Selection 2 then shows that the new window reads
        // the port afresh instead of keeping the old one.
        app()->TargetPort = 2;
        winMain *next = TestWindows::OpenMainWindow();
        QVERIFY(next->isVisible());
        QVERIFY(next->SystemFile.isEmpty());
        QVERIFY(!next->btnUploadToRAM->isEnabled() && !next->btnUploadToEEPROM->isEnabled());
        QCOMPARE(next->popPort->currentIndex(), 2);
        QCOMPARE(next->geometry().topLeft(), geometry.topLeft());
    }

    // The System items follow the accepted system file at every enabling pass.
    void systemItemsFollowTheFile()
    {
        // Each Menus::RunEnablingPass re-derives the System items from the window's SystemFile.
        // With no file, both upload items are disabled while File Open stays enabled.
        winMain *window = TestWindows::OpenMainWindow();
        MenuItem *ram = window->SystemUploadtoRAM();
        MenuItem *eeprom = window->SystemUploadtoEEPROM();
        QVERIFY(ram && eeprom);
        Menus::RunEnablingPass();
        QVERIFY(!ram->isEnabled() && !eeprom->isEnabled());
        QVERIFY(window->FileOpen()->isEnabled());

        // A path is set directly on SystemFile without loading anything. The test expects that
        // alone to enable both items at the next pass.
        window->SystemFile = QStringLiteral("/tmp/system.bsf");
        Menus::RunEnablingPass();
        QVERIFY(ram->isEnabled() && eeprom->isEnabled());

        window->SystemFile.clear();
        Menus::RunEnablingPass();
        QVERIFY(!ram->isEnabled() && !eeprom->isEnabled());
    }

    // Each accessor finds the item of its own name.
    void menuItemAccessors()
    {
        // Uses the shared instance without opening it; the accessors are expected to work on an
        // unshown window.
        winMain *window = winMain::instance();
        const QList<QPair<QString, MenuItem *>> items{
            {"HelpMenu", window->HelpMenu()}, {"AppleAbout", window->AppleAbout()},
            {"UntitledSeparator1", window->UntitledSeparator1()}, {"HelpVisitWebsite", window->HelpVisitWebsite()},
            {"HelpCheckforUpdate", window->HelpCheckforUpdate()}, {"UntitledSeparator0", window->UntitledSeparator0()},
            {"HelpHelp", window->HelpHelp()}, {"SystemMenu", window->SystemMenu()},
            {"SystemUploadtoEEPROM", window->SystemUploadtoEEPROM()}, {"SystemUploadtoRAM", window->SystemUploadtoRAM()},
            {"EditMenu", window->EditMenu()}, {"EditSelectAll", window->EditSelectAll()},
            {"UntitledMenu0", window->UntitledMenu0()}, {"EditClear", window->EditClear()},
            {"EditPaste", window->EditPaste()}, {"EditCopy", window->EditCopy()}, {"EditCut", window->EditCut()},
            {"UntitledMenu1", window->UntitledMenu1()}, {"EditUndo", window->EditUndo()},
            {"FileMenu", window->FileMenu()}, {"FileQuit", window->FileQuit()},
            {"UntitledSeparator3", window->UntitledSeparator3()}, {"FilePreferences", window->FilePreferences()},
            {"UntitledSeparator2", window->UntitledSeparator2()}, {"FileCloseWindow", window->FileCloseWindow()},
            {"FileOpen", window->FileOpen()}};
        // The count guards against an accessor being dropped from the list unnoticed.
        QCOMPARE(items.size(), 26);
        for (const auto &[name, item] : items) {
            QVERIFY2(item, qPrintable(name));
            QCOMPARE(item->Name(), name);
        }
        // Three items carry special kinds, for About, Quit and Preferences, unlike the ordinary
        // items.
        QCOMPARE(window->AppleAbout()->ItemKind(), MenuItem::AboutItem);
        QCOMPARE(window->FileQuit()->ItemKind(), MenuItem::QuitItem);
        QCOMPARE(window->FilePreferences()->ItemKind(), MenuItem::PreferencesItem);
    }
};

int main(int argc, char **argv)
{
    // Test mode points QStandardPaths at test-only locations, so preferences written during the
    // tests do not touch the user's own.
    QStandardPaths::setTestModeEnabled(true);
    // The App object must exist before any test, since the windows and helpers reach it through
    // App::instance.
    App app(argc, argv);
    TestMainWindow test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_mainwindow.moc"
