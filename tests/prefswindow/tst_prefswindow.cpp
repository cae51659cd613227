// The preferences window shown from the main window: its layout, and what OK, Return,
// Cancel, Escape and the close box do with the detection time-out and the settings file.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <cstring>

#include "core/App.h"
#include "core/MenuBar1.h"
#include "core/Preferences.h"
#include "platform/Menus.h"
#include "support/MainWindow.h"
#include "support/ScriptedDialogs.h"
#include "support/Unprivileged.h"
#include "ui/winMain.h"
#include "ui/winPrefs.h"

namespace {

const QString kSettingsFile = QStringLiteral("BrenikOSUpdater_Prefs.plist");

QString settingsPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QLatin1Char('/') + kSettingsFile;
}

// The time-out in the settings file; nothing when there is no file.
std::optional<qint32> storedTimeOut()
{
    if (!QFileInfo::exists(settingsPath()))
        return std::nullopt;
    Preferences store;
    store.Filename = kSettingsFile;
    store.ReadFile();
    return store.Get(QStringLiteral("Pref_DetectionTimeout"), qint32(-999)).ToInt32();
}

QByteArray settingsBytes()
{
    QFile file(settingsPath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

enum class Close { OK, Return, Cancel, Escape, CloseBox };

} // namespace

Q_DECLARE_METATYPE(Close)

class TestPrefsWindow : public QObject
{
    Q_OBJECT

    App *app() { return App::instance(); }

    // "FilePreferences" chosen while the main window is in front.
    winPrefs *showFromMainWindow()
    {
        winMain *main = TestWindows::OpenMainWindow();
        if (!Menus::Dispatch(main->FilePreferences()))
            return nullptr;
        winPrefs *prefs = winPrefs::instance();
        TestWindows::WaitUntilActive(prefs, "preferences");
        return prefs;
    }

private slots:
    void initTestCase()
    {
        Menus::SetApplicationMenuBar(MenuBar1::instance());
        app()->ShiftKeyDown = [] { return false; };
        app()->ReadPrefs();   // the first start: defaults, written at once
        QCOMPARE(storedTimeOut(), std::optional<qint32>(100));
    }

    void init()
    {
        app()->Pref_DetectionTimeout = 100;
    }

    void cleanup() { TestWindows::CloseAll(); }

    void layoutAsASheet()
    {
        winPrefs *prefs = showFromMainWindow();
        QVERIFY(prefs && prefs->isVisible());
        QCOMPARE(prefs->parentWidget(), winMain::instance());
        QVERIFY(prefs->isWindow());
        QCOMPARE(prefs->windowModality(), Qt::WindowModal);
        QCOMPARE(prefs->windowTitle(), QStringLiteral("Preferences"));
        QCOMPARE(prefs->size(), QSize(355, 142));
        QCOMPARE(prefs->minimumSize(), QSize(64, 64));
        QCOMPARE(prefs->maximumSize(), QSize(32000, 32000));
        QVERIFY(!(prefs->windowFlags() & Qt::WindowMaximizeButtonHint));
        QVERIFY(prefs->windowFlags() & Qt::WindowMinimizeButtonHint);
        QVERIFY(prefs->windowFlags() & Qt::WindowCloseButtonHint);

        QCOMPARE(prefs->btnOK->geometry(), QRect(255, 102, 80, 20));
        QCOMPARE(prefs->btnOK->text(), QStringLiteral("OK"));
        QVERIFY(prefs->btnOK->isDefault());
        QCOMPARE(prefs->btnCancel->geometry(), QRect(163, 102, 80, 20));
        QCOMPARE(prefs->btnCancel->text(), QStringLiteral("Cancel"));
        QVERIFY(!prefs->btnCancel->isDefault());
        QCOMPARE(prefs->lTimeOut->geometry(), QRect(20, 14, 212, 20));
        QCOMPARE(prefs->lTimeOut->text(), QStringLiteral("Autodetection Timeout (ms):"));
        QCOMPARE(prefs->txtTimeOut->geometry(), QRect(20, 37, 56, 22));
        QCOMPARE(prefs->txtTimeOut->text(), QStringLiteral("100"));
        QVERIFY(!prefs->txtTimeOut->isReadOnly() && prefs->txtTimeOut->hasFrame());
        QCOMPARE(prefs->txtTimeOut->maxLength(), 32767);   // Qt's own: no limit of ours
        QCOMPARE(prefs->focusWidget(), prefs->txtTimeOut);   // typing goes to the field

        // Larger: the buttons keep their distance to the right and bottom edges.
        prefs->resize(455, 242);
        QCOMPARE(prefs->btnOK->geometry(), QRect(355, 202, 80, 20));
        QCOMPARE(prefs->btnCancel->geometry(), QRect(263, 202, 80, 20));
        QCOMPARE(prefs->lTimeOut->geometry(), QRect(20, 14, 212, 20));
        QCOMPARE(prefs->txtTimeOut->geometry(), QRect(20, 37, 56, 22));
    }

    void closing_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<Close>("how");
        QTest::addColumn<int>("stored");   // in the application and, after OK, in the file
        QTest::newRow("250, OK") << "250" << Close::OK << 250;
        QTest::newRow("250, Return") << "250" << Close::Return << 250;
        QTest::newRow("250, Cancel") << "250" << Close::Cancel << 100;
        QTest::newRow("250, Escape") << "250" << Close::Escape << 100;
        QTest::newRow("250, close box") << "250" << Close::CloseBox << 100;
        QTest::newRow("empty") << "" << Close::OK << 0;
        QTest::newRow("no number") << "abc" << Close::OK << 0;
        QTest::newRow("negative") << "-5" << Close::OK << -5;
        QTest::newRow("blanks before, text after") << "  42 ms" << Close::OK << 42;
        QTest::newRow("fraction dropped") << "12.9" << Close::OK << 12;
        QTest::newRow("beyond 32 bits") << "99999999999" << Close::OK << 2147483647;
        QTest::newRow("below 32 bits") << "-99999999999" << Close::OK << int(-2147483647 - 1);
    }
    void closing()
    {
        QFETCH(QString, typed);
        QFETCH(Close, how);
        QFETCH(int, stored);

        ScriptedDialogs dialogs;
        QPointer<winPrefs> prefs = showFromMainWindow();
        QVERIFY(prefs);
        QCOMPARE(prefs->txtTimeOut->text(), QStringLiteral("100"));
        // Gone, so that only OK can bring the file back.
        QFile::remove(settingsPath());
        QVERIFY(!QFileInfo::exists(settingsPath()));

        prefs->txtTimeOut->selectAll();
        QTest::keyClick(prefs->txtTimeOut, Qt::Key_Delete);
        QTest::keyClicks(prefs->txtTimeOut, typed);
        switch (how) {
        case Close::OK: QTest::mouseClick(prefs->btnOK, Qt::LeftButton); break;
        case Close::Return: QTest::keyClick(prefs->txtTimeOut, Qt::Key_Return); break;
        case Close::Cancel: QTest::mouseClick(prefs->btnCancel, Qt::LeftButton); break;
        case Close::Escape: QTest::keyClick(prefs->txtTimeOut, Qt::Key_Escape); break;
        case Close::CloseBox: prefs->close(); break;
        }
        QVERIFY(!prefs->isVisible());
        QCOMPARE(app()->Pref_DetectionTimeout, stored);
        const bool written = how == Close::OK || how == Close::Return;
        QCOMPARE(storedTimeOut(), written ? std::optional<qint32>(stored) : std::nullopt);
        QVERIFY(dialogs.boxes.isEmpty());   // saved, or nothing to save: nothing to say

        // Shown again: a new window with the value now held.
        winPrefs *again = showFromMainWindow();
        QVERIFY(again != prefs);
        QCOMPARE(again->txtTimeOut->text(), QString::number(stored));
        again->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!prefs);
    }

    // A settings folder the user may not write to: OK keeps the new value for this run, says
    // in a warning that it was not saved, and closes the window; quit tries again silently.
    // Permissions do not bind root, so as root the case runs again as an unprivileged user.
    void okWhenTheFileCannotBeWritten()
    {
        if (Unprivileged::IsRoot()) {
            Unprivileged::RunCurrentTestAsNobody();
            return;
        }
        const QByteArray before = settingsBytes();   // from initTestCase
        QVERIFY(before.contains("<string>100</string>"));
        const QString folder = QFileInfo(settingsPath()).absolutePath();
        const QFile::Permissions readOnly = QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup
                                            | QFile::ReadOther | QFile::ExeOther;
        QVERIFY(QFile::setPermissions(folder, readOnly));
        auto writable = qScopeGuard([&] { QFile::setPermissions(folder, readOnly | QFile::WriteOwner); });
        QVERIFY2(!QFile(folder + QStringLiteral("/probe")).open(QIODevice::WriteOnly), "the folder's mode does not bind here");

        ScriptedDialogs dialogs;
        QPointer<winPrefs> prefs = showFromMainWindow();
        QVERIFY(prefs);
        prefs->txtTimeOut->selectAll();
        QTest::keyClicks(prefs->txtTimeOut, QStringLiteral("250"));
        QTest::mouseClick(prefs->btnOK, Qt::LeftButton);

        QCOMPARE(dialogs.boxes.size(), 1);
        const Dialogs::MessageBoxRequest &box = dialogs.boxes.at(0);
        QCOMPARE(box.title, QStringLiteral("Brenik OS Updater - Warning"));
        QCOMPARE(box.icon(), Dialogs::Icon::Caution);
        QCOMPARE(box.buttons(), int(Dialogs::MB_OK));
        const QString eol = Dialogs::EndOfLine();
        QCOMPARE(box.text, QStringLiteral("Preferences Not Saved") + eol + eol + QStringLiteral("The settings file \"")
                               + settingsPath() + QStringLiteral("\" could not be written: ")
                               + QString::fromLocal8Bit(std::strerror(EACCES)) + QLatin1Char('.'));
        QVERIFY(!prefs || !prefs->isVisible());
        QCOMPARE(app()->Pref_DetectionTimeout, 250);
        QCOMPARE(settingsBytes(), before);
        QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList{kSettingsFile});

        // Quit writes again without a word: still failing, then, with the folder writable, saved.
        app()->Event_Close();
        QCOMPARE(settingsBytes(), before);
        writable.dismiss();
        QVERIFY(QFile::setPermissions(folder, readOnly | QFile::WriteOwner));
        app()->Event_Close();
        QCOMPARE(storedTimeOut(), std::optional<qint32>(250));
        QCOMPARE(dialogs.boxes.size(), 1);
    }
};

int main(int argc, char **argv)
{
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    App app(argc, argv);
    TestPrefsWindow test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_prefswindow.moc"
