// The application's five menu commands: each reaches its window or action whatever window is
// in front, and with no window open; the windows they show stay single.
#include <QSignalSpy>
#include <QTextEdit>
#include <QtTest>

#include "BuildConfig.h"
#include "core/AboutModule.h"
#include "core/App.h"
#include "core/MenuBar1.h"
#include "core/UpdateCheckSocket.h"
#include "platform/Menus.h"
#include "support/LocalHttpServer.h"
#include "support/RecordedWebAddresses.h"
#include "support/ScriptedDialogs.h"
#include "support/Windows.h"
#include "ui/AboutWindow.h"
#include "ui/winHelp.h"
#include "ui/winMain.h"
#include "ui/winPrefs.h"

namespace {

void closeAll()
{
    TestWindows::CloseAll();
    QApplication::setActiveWindow(nullptr);
}

bool choose(const char *itemName)
{
    MenuItem *item = Menus::FindItem(QLatin1String(itemName));
    return item && Menus::Dispatch(item);
}

// Brings the named window to the front; "none" leaves no window open.
QWidget *bringToFront(const QString &front)
{
    QWidget *window = nullptr;
    if (front == QLatin1String("main")) {
        winMain *main = winMain::instance();
        main->Open();
        window = main;
    } else if (front == QLatin1String("about")) {
        AboutWindow::instance()->Show(false);
        window = AboutWindow::instance();
    } else if (front == QLatin1String("help")) {
        winHelp::instance()->Show();
        window = winHelp::instance();
    }
    if (window) {
        QApplication::setActiveWindow(window);
        TestWindows::WaitUntilActive(window, "window in front");
    }
    return window;
}

} // namespace

class TestMenuCommands : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        Menus::SetApplicationMenuBar(MenuBar1::instance());
        App::ApplicationAddMenuHandlers();
    }
    void cleanup() { closeAll(); }

    void commands_data()
    {
        QTest::addColumn<QString>("front");
        for (const char *front : {"main", "about", "help", "none"})
            QTest::newRow(front) << QString::fromLatin1(front);
    }

    void commands()
    {
        QFETCH(QString, front);
        QWidget *frontWindow = bringToFront(front);
        QCOMPARE(Menus::FrontWindow(), frontWindow);

        // About, with its credits, once and in front.
        QVERIFY(choose("AppleAbout"));
        QCOMPARE(TestWindows::Visible<AboutWindow>().size(), 1);
        AboutWindow *about = TestWindows::Visible<AboutWindow>().first();
        QVERIFY(about->EditAppCredits->isVisible());
        QVERIFY(QTest::qWaitForWindowActive(about));

        // Help, in front.
        bringToFront(front);
        QVERIFY(choose("HelpHelp"));
        QCOMPARE(TestWindows::Visible<winHelp>().size(), 1);
        QVERIFY(QTest::qWaitForWindowActive(TestWindows::Visible<winHelp>().first()));

        // The maker's site, once.
        bringToFront(front);
        RecordedWebAddresses browser;
        QVERIFY(choose("HelpVisitWebsite"));
        QCOMPARE(browser.opened, QStringList{QStringLiteral(BRENIK_WEBSITE_URL)});

        // Preferences: a sheet on the main window when it is in front, else a window of its own.
        bringToFront(front);
        QVERIFY(choose("FilePreferences"));
        QCOMPARE(TestWindows::Visible<winPrefs>().size(), 1);
        winPrefs *prefs = TestWindows::Visible<winPrefs>().first();
        if (front == QLatin1String("main")) {
            QCOMPARE(prefs->parentWidget(), frontWindow);
            QCOMPARE(prefs->windowModality(), Qt::WindowModal);
        } else {
            QCOMPARE(prefs->parentWidget(), nullptr);
            QCOMPARE(prefs->windowModality(), Qt::NonModal);
        }
        prefs->close();

        // The update check asks the server for the version file.
        bringToFront(front);
        LocalHttpServer server;
        QVERIFY(server.isListening());
        server.setDefaultAnswer(LocalHttpServer::Page(404, QByteArray()));
        UpdateCheckSocket::setServer(server.address());
        ScriptedDialogs user;
        QVERIFY(choose("HelpCheckforUpdate"));
        QVERIFY(AboutModule::UpdateChecker());
        QSignalSpy finished(AboutModule::UpdateChecker(), &UpdateCheckSocket::checkFinished);
        QVERIFY(finished.wait(10000));
        QCOMPARE(server.requests().size(), 1);
        QCOMPARE(server.requests().first().target, QByteArray("/version/BrenikOSUpdater.ver"));
        UpdateCheckSocket::setServer(QString());
    }

    // Chosen again while open, behind the main window or minimised: the same single window
    // comes back to the front.
    void windowsStaySingle_data()
    {
        QTest::addColumn<QString>("item");
        QTest::addColumn<bool>("minimised");   // else the main window is brought in front of it
        QTest::newRow("About") << QStringLiteral("AppleAbout") << false;
        QTest::newRow("Help") << QStringLiteral("HelpHelp") << false;
        QTest::newRow("Help, minimised") << QStringLiteral("HelpHelp") << true;
        QTest::newRow("Preferences, minimised") << QStringLiteral("FilePreferences") << true;
    }

    void windowsStaySingle()
    {
        QFETCH(QString, item);
        QFETCH(bool, minimised);
        const auto shown = [&item] {
            const auto widgets = [](const auto &windows) { return QWidgetList(windows.cbegin(), windows.cend()); };
            if (item == QLatin1String("AppleAbout"))
                return widgets(TestWindows::Visible<AboutWindow>());
            if (item == QLatin1String("HelpHelp"))
                return widgets(TestWindows::Visible<winHelp>());
            return widgets(TestWindows::Visible<winPrefs>());
        };
        QVERIFY(choose(item.toLatin1().constData()));
        QCOMPARE(shown().size(), 1);
        QWidget *first = shown().first();
        QVERIFY(QTest::qWaitForWindowActive(first));
        if (minimised) {
            first->showMinimized();
            QVERIFY(first->isMinimized());
        } else {
            bringToFront(QStringLiteral("main"));
        }

        QVERIFY(choose(item.toLatin1().constData()));
        QVERIFY(!first->isMinimized());
        QVERIFY(QTest::qWaitForWindowActive(first));
        QCOMPARE(QApplication::activeWindow(), first);
        QCOMPARE(shown(), QWidgetList{first});
    }

    // What a start without files brings forward: the window last in front while it is shown;
    // with that one closed, the main window rather than another, whatever the windows' order.
    void frontWindow_data()
    {
        QTest::addColumn<bool>("mainFirst");
        QTest::newRow("main window listed first") << true;
        QTest::newRow("main window listed last") << false;
    }
    void frontWindow()
    {
        QFETCH(bool, mainFirst);
        QWidget *main = bringToFront(QStringLiteral("main"));
        QWidget *about = bringToFront(QStringLiteral("about"));
        QWidget *help = bringToFront(QStringLiteral("help"));
        const QWidgetList windows = mainFirst ? QWidgetList{main, about, help} : QWidgetList{help, about, main};
        App *app = App::instance();
        QCOMPARE(app->FrontWindow(windows), help);
        // Hidden as closing hides them; closed, they would be deleted at the next event loop.
        help->hide();
        QCOMPARE(app->FrontWindow(windows), main);
        main->hide();
        QCOMPARE(app->FrontWindow(windows), about);
        about->hide();
        QCOMPARE(app->FrontWindow(windows), nullptr);
    }
};

int main(int argc, char **argv)
{
    QStandardPaths::setTestModeEnabled(true);
    App app(argc, argv);
    TestMenuCommands test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_menucommands.moc"
