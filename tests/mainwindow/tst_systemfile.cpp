// The main window's system file: the one check and the roads to it (the open-file dialog
// from the button and the menu, a drop, an open-document request).
#include <QComboBox>
#include <QMimeData>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QtTest>
#include <functional>
#include <utility>

#include "core/App.h"
#include "core/MenuBar1.h"
#include "platform/Menus.h"
#include "support/MainWindow.h"
#include "support/ScriptedDialogs.h"
#include "support/TestFiles.h"
#include "ui/winMain.h"

namespace {

const QString kWarningTitle = QStringLiteral("Brenik OS Updater - Warning");
const QString kInvalid = QStringLiteral("Invalid System File\n\nThe file size is incorrect.");
const QString kUnreadable = QStringLiteral("Error loading system file\n\nThe file could not be read.");

// What the window shows about its file, taken whenever a warning comes up.
struct Selection {
    QString systemFile;
    QString field;
    bool ram = false, eeprom = false;           // the upload buttons
    bool ramItem = false, eepromItem = false;   // the System menu's items

    static Selection Of(const winMain *w)
    {
        return {w->SystemFile, w->txtFile->toPlainText(), w->btnUploadToRAM->isEnabled(),
                w->btnUploadToEEPROM->isEnabled(), w->SystemUploadtoRAM()->isEnabled(),
                w->SystemUploadtoEEPROM()->isEnabled()};
    }
    bool operator==(const Selection &o) const
    {
        return systemFile == o.systemFile && field == o.field && ram == o.ram && eeprom == o.eeprom
               && ramItem == o.ramItem && eepromItem == o.eepromItem;
    }
};

// Nothing accepted.
const Selection kNone{};

// The file accepted, shown in its escaped form, with both buttons and both items enabled.
Selection accepted(const QString &path, const QString &field)
{
    return {path, field, true, true, true, true};
}

class WatchingDialogs : public ScriptedDialogs
{
public:
    QList<Selection> atWarning;
    int msgBox(const Dialogs::MessageBoxRequest &request) override
    {
        if (winMain *w = winMain::instance())
            atWarning.append(Selection::Of(w));
        return ScriptedDialogs::msgBox(request);
    }
};

} // namespace

class TestSystemFile : public QObject
{
    Q_OBJECT

    QTemporaryDir mDir;
    QString mGood;       // 32,768 bytes
    QString mOtherGood;  // 32,768 bytes, a blank in its name
    QString mShort;      // 100 bytes

    App *app() { return App::instance(); }

    // Sends a drag of these files over the window's file field and drops it there; returns
    // whether the window took the drag.
    bool drop(winMain *window, const QStringList &paths)
    {
        QMimeData data;
        QList<QUrl> urls;
        for (const QString &path : paths)
            urls << QUrl::fromLocalFile(path);
        data.setUrls(urls);
        QWidget *target = window->txtFile->viewport();
        const QPoint at = target->rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        if (!enter.isAccepted())
            return false;
        QDropEvent dropped(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &dropped);
        return true;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(mDir.isValid());
        Menus::SetApplicationMenuBar(MenuBar1::instance());
        app()->PortPaths = {QStringLiteral("/dev/ttyS0")};
        app()->Ports = {{QStringLiteral("ttyS0"), QStringLiteral("/dev/ttyS0")}};
        app()->PortNames = {QStringLiteral("ttyS0")};
        mGood = mDir.filePath(QStringLiteral("good.bsf"));
        mOtherGood = mDir.filePath(QStringLiteral("other good.bsf"));
        mShort = mDir.filePath(QStringLiteral("short.bsf"));
        QVERIFY(TestFiles::MakeFile(mGood, 32768));
        QVERIFY(TestFiles::MakeFile(mOtherGood, 32768));
        QVERIFY(TestFiles::MakeFile(mShort, 100));
    }

    void cleanup() { TestWindows::CloseAll(); }

    // A file already accepted, then the candidate: only exactly 32,768 bytes replaces it;
    // anything else warns first and then leaves nothing accepted.
    void check_data()
    {
        QTest::addColumn<QString>("name");   // in the test's folder; "" for an empty path
        QTest::addColumn<qint64>("size");    // -1: no such file; -2: a folder
        QTest::addColumn<QString>("warning");
        QTest::newRow("0 bytes") << "zero.bsf" << qint64(0) << kInvalid;
        QTest::newRow("32,767 bytes") << "a.bsf" << qint64(32767) << kInvalid;
        QTest::newRow("32,768 bytes") << "b.bsf" << qint64(32768) << QString();
        QTest::newRow("32,768 bytes, another extension") << "b.bin" << qint64(32768) << QString();
        QTest::newRow("32,769 bytes") << "c.bsf" << qint64(32769) << kInvalid;
        QTest::newRow("4 GiB + 32,768 bytes") << "huge.bsf" << (qint64(1) << 32) + 32768 << kInvalid;
        QTest::newRow("no such file") << "missing.bsf" << qint64(-1) << kUnreadable;
        QTest::newRow("a folder") << "folder.bsf" << qint64(-2) << kUnreadable;
        QTest::newRow("no file at all") << "" << qint64(-1) << kUnreadable;
    }
    void check()
    {
        QFETCH(QString, name);
        QFETCH(qint64, size);
        QFETCH(QString, warning);
        const QString path = name.isEmpty() ? QString() : mDir.filePath(name);
        if (size >= 0)
            QVERIFY(TestFiles::MakeFile(path, size));
        else if (size == -2)
            QVERIFY(QDir().mkpath(path));

        winMain *window = TestWindows::OpenMainWindow();
        WatchingDialogs user;
        window->ReadFolderItem(mGood);
        const Selection before = accepted(mGood, mGood);
        QVERIFY(Selection::Of(window) == before);

        window->ReadFolderItem(path);
        if (warning.isEmpty()) {
            QCOMPARE(user.boxes.size(), 0);
            QVERIFY(Selection::Of(window) == accepted(path, path));
        } else {
            QCOMPARE(user.boxes.size(), 1);
            QCOMPARE(user.boxes.at(0).text, warning);
            QCOMPARE(user.boxes.at(0).title, kWarningTitle);
            QCOMPARE(user.boxes.at(0).code, Dialogs::MB_OK + Dialogs::MB_IconCaution);
            // The warning comes first; the selection is cleared once it is dismissed.
            QVERIFY(user.atWarning.at(0) == before);
            QVERIFY(Selection::Of(window) == kNone);
        }
        if (size > 0)
            QFile::remove(path);
    }

    // The shortcuts of the System items follow the file at once, with no menu opened.
    void shortcutsFollowTheFile()
    {
        winMain *window = TestWindows::OpenMainWindow();
        WatchingDialogs user;
        int runs = 0;
        Menus::BindWindowHandler(window, QStringLiteral("SystemUploadtoRAM"), [&runs] { return ++runs > 0; });
        Menus::BindWindowHandler(window, QStringLiteral("SystemUploadtoEEPROM"), [&runs] { return ++runs > 0; });

        QTest::keyClick(window, Qt::Key_U, Qt::ControlModifier);
        QCOMPARE(runs, 0);
        window->ReadFolderItem(mGood);
        QTest::keyClick(window, Qt::Key_U, Qt::ControlModifier);
        QTest::keyClick(window, Qt::Key_U, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(runs, 2);
        window->ReadFolderItem(mShort);
        QTest::keyClick(window, Qt::Key_U, Qt::ControlModifier);
        QCOMPARE(runs, 2);
    }

    // The load button and "FileOpen" show the same dialog; a chosen file goes to the check,
    // a cancelled dialog changes nothing.
    void openFileDialog_data()
    {
        QTest::addColumn<bool>("fromMenu");
        QTest::newRow("load button") << false;
        QTest::newRow("File menu") << true;
    }
    void openFileDialog()
    {
        QFETCH(bool, fromMenu);
        winMain *window = TestWindows::OpenMainWindow();
        WatchingDialogs user;
        auto open = [&] {
            if (fromMenu)
                QVERIFY(Menus::Dispatch(window->FileOpen()));
            else
                QTest::mouseClick(window->btnLoadFile, Qt::LeftButton);
        };

        user.fileAnswers.enqueue(mOtherGood);
        open();
        QCOMPARE(user.openFiles.size(), 1);
        const Dialogs::OpenFileRequest &request = user.openFiles.at(0);
        QCOMPARE(request.title, QStringLiteral("Open Brenik System File"));
        QCOMPARE(request.prompt, QStringLiteral("Select a system file to be opened"));
        QCOMPARE(request.actionCaption, QStringLiteral("Open"));
        QCOMPARE(request.filterName, QStringLiteral("Brenik System File"));
        QCOMPARE(request.extensions, QStringList{QStringLiteral(".bsf")});
        const Selection chosen = accepted(mOtherGood, QLatin1Char('\'') + mOtherGood + QLatin1Char('\''));
        QVERIFY(Selection::Of(window) == chosen);

        open();   // cancelled
        QCOMPARE(user.openFiles.size(), 2);
        QCOMPARE(user.boxes.size(), 0);
        QVERIFY(Selection::Of(window) == chosen);
    }

    // Only the first file of a drag counts, and only a system file is taken at all.
    void drops_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<bool>("taken");
        QTest::addColumn<QString>("accepted");   // empty: none
        QTest::addColumn<int>("warnings");
        QTest::newRow("three, the first good") << QStringList{"good.bsf", "short.bsf", "short.bsf"} << true
                                               << "good.bsf" << 0;
        QTest::newRow("three, the first short")
            << QStringList{"short.bsf", "good.bsf", "other good.bsf"} << true << "" << 1;
        QTest::newRow("upper-case extension") << QStringList{"GOOD.BSF"} << true << "GOOD.BSF" << 0;
        QTest::newRow("first not a system file") << QStringList{"good.txt", "good.bsf"} << false << "good.bsf" << 0;
    }
    void drops()
    {
        QFETCH(QStringList, names);
        QFETCH(bool, taken);
        QFETCH(QString, accepted);
        QFETCH(int, warnings);
        QVERIFY(TestFiles::MakeFile(mDir.filePath(QStringLiteral("GOOD.BSF")), 32768));
        QVERIFY(TestFiles::MakeFile(mDir.filePath(QStringLiteral("good.txt")), 32768));
        QStringList paths;
        for (const QString &name : names)
            paths << mDir.filePath(name);

        winMain *window = TestWindows::OpenMainWindow();
        WatchingDialogs user;
        // A refused drag leaves what was there before.
        if (!taken)
            window->ReadFolderItem(mGood);
        QCOMPARE(drop(window, paths), taken);
        QCOMPARE(user.boxes.size(), warnings);
        QCOMPARE(window->SystemFile, accepted.isEmpty() ? QString() : mDir.filePath(accepted));
    }

    // An open-document request goes to the open main window, or builds and opens one.
    void openDocument()
    {
        WatchingDialogs user;
        winMain *first = TestWindows::OpenMainWindow();
        app()->Event_OpenDocument(mGood);
        QCOMPARE(winMain::instance(), first);
        QCOMPARE(first->SystemFile, mGood);

        first->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        app()->Event_OpenDocument(mOtherGood);
        winMain *second = winMain::instance();
        QVERIFY(second->isVisible());
        QCOMPARE(second->SystemFile, mOtherGood);
        QCOMPARE(second->popPort->count(), 1);   // opened: filled from the detection's results

        app()->Event_OpenDocument(mShort);
        QCOMPARE(user.boxes.size(), 1);
        QVERIFY(second->SystemFile.isEmpty());
    }

    // A file requested while the warning about the file before it is up waits until that
    // check has ended, so the file named last is the one that stays accepted.
    void requestDuringAWarning()
    {
        class Interrupting : public WatchingDialogs
        {
        public:
            std::function<void()> during;
            int msgBox(const Dialogs::MessageBoxRequest &request) override
            {
                if (during)
                    std::exchange(during, nullptr)();
                return WatchingDialogs::msgBox(request);
            }
        } user;
        app()->OpenMainWindow();
        user.during = [this] { app()->RequestDocument(mGood); };
        app()->RequestDocument(mShort);
        QCOMPARE(user.boxes.size(), 1);
        QCOMPARE(winMain::instance()->SystemFile, mGood);
    }
};

int main(int argc, char **argv)
{
    QStandardPaths::setTestModeEnabled(true);
    App app(argc, argv);
    TestSystemFile test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_systemfile.moc"
