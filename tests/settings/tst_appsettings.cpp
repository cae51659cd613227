// The application's settings: what the start-up read does with and without a settings
// file, the reset question, the re-registration of the file type, and the writes.
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <QtTest>

#include "SettingsFiles.h"
#include "core/AboutModule.h"
#include "core/App.h"
#include "core/Preferences.h"
#include "platform/Registry.h"
#include "support/ScriptedDialogs.h"

using namespace SettingsFiles;

namespace {

// The path every test's ExecutablePath hook returns; CurrentFile records it, so a read that finds
// it sees the same program and leaves the file type alone.
const QString kProgram = QStringLiteral("/opt/brenik/bin/BrenikOSUpdater");
// The four texts written for a window that was never saved, Left, Top, Width and Heigth, matching
// the -1 lines of kFirstStartFile.
const QList<QByteArray> kNever{"-1", "-1", "-1", "-1"};

// The program's short version as UTF-8 bytes, the form in which ReadPrefs compares it with
// Pref_Version.
QByteArray Version() { return AboutModule::ShortVersionString().toUtf8(); }

// A file recorded by this very program at this very path.
QByteArray CurrentFile(const QByteArray &timeout = "250", const QByteArray &port = "3")
{
    // The main window is written as Left 10, Top 20, Width 600, Heigth 400. WindowSettings holds
    // Top first, so a read yields {20, 10, 600, 400}, as CheckCurrentFileFields expects.
    return File(Twelve(kProgram.toUtf8(), Version(), {"10", "20", "600", "400"}, {"30", "40", "500", "300"}, timeout, port));
}

// The exact text of the reset question; shiftReset compares the box text with it character for
// character.
const char kQuestion[] = "Do you want to revert to the application default settings?\n\n"
                         "The current application preferences will be overwritten.";

} // namespace

// One App, made in main, serves every test function. init points its hooks at this object's state
// and sets its fields back to zero before each function and each data row.
class TestAppSettings : public QObject
{
    Q_OBJECT

    QTemporaryDir mRoot;
    // A per-test folder inside mRoot, named with mRun. It becomes XDG_CONFIG_HOME, so the store's
    // files land there. The folder is not created here.
    QString mConfig;
    // Counts init calls, so config1, config2 and so on give each function and each data row an
    // empty folder.
    int mRun = 0;
    // The in-memory registry the App's Registry hook hands out. It is cleared in init, so
    // Registered() sees only what the current test wrote.
    MemoryRegistryHive mHive;
    // Returned by the ShiftKeyDown hook; a test sets it before ReadPrefs to ask for the reset
    // question.
    bool mShift = false;
    // Made fresh in init and destroyed in cleanup, so boxes holds only the current test's message
    // boxes.
    std::unique_ptr<ScriptedDialogs> mDialogs;   // every box is answered, none blocks

    // Dereferences App::instance() unchecked, so it needs the App constructed in main to be alive.
    App &app() { return *App::instance(); }
    QString SettingsPath() const { return mConfig + QLatin1Char('/') + kSettingsName; }
    QString PagePath() const { return mConfig + QLatin1Char('/') + kPageName; }
    // Whether the file type was registered since init().
    bool Registered() const { return !mHive.keys().isEmpty(); }

    // The state ReadPrefs leaves when it uses defaults. WindowSettings() is the never-saved value
    // written as -1 in each field; init's zeros differ from it, so leftovers cannot pass.
    void CheckDefaults()
    {
        QCOMPARE(app().Pref_WinMain, WindowSettings());
        QCOMPARE(app().Pref_WinHelp, WindowSettings());
        QCOMPARE(app().Pref_DetectionTimeout, 100);
        QCOMPARE(app().Pref_Port, 0);
    }
    // The fields of CurrentFile() with its default timeout "250" and port "3".
    void CheckCurrentFileFields()
    {
        QCOMPARE(app().Pref_WinMain, (WindowSettings{20, 10, 600, 400}));
        QCOMPARE(app().Pref_WinHelp, (WindowSettings{40, 30, 500, 300}));
        QCOMPARE(app().Pref_DetectionTimeout, 250);
        QCOMPARE(app().Pref_Port, 3);
    }

private slots:
    // The application object as created, before any test touches it.
    void initTestCase()
    {
        // Runs once, before the first init, so it sees the App exactly as constructed: texts
        // empty, windows and numbers zero, no port.
        App &a = app();
        QVERIFY(a.Pref_Version.isEmpty());
        QVERIFY(a.Pref_ExecutableFile.isEmpty());
        QCOMPARE(a.Pref_WinHelp, (WindowSettings{0, 0, 0, 0}));
        QCOMPARE(a.Pref_WinMain, (WindowSettings{0, 0, 0, 0}));
        QVERIFY(a.PortNames.isEmpty() && a.Ports.isEmpty() && a.PortPaths.isEmpty());
        QVERIFY(a.mPort == nullptr);
        QCOMPARE(a.TargetPort, 0);
        QVERIFY(a.TargetVersion.isEmpty());
        QVERIFY(a.qlodPath.isEmpty());
        QCOMPARE(a.Pref_DetectionTimeout, 0);
        QCOMPARE(a.Pref_Port, 0);
    }

    void init()
    {
        QVERIFY(mRoot.isValid());
        // The folder is not created here; the first write makes it, so "no settings file" is the
        // starting state.
        mConfig = mRoot.path() + QStringLiteral("/config%1").arg(++mRun);
        // Points the store's settings folder, and so SettingsPath() and PagePath(), at this test's
        // own folder.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(mConfig));
        mHive.clear();
        mShift = false;
        mDialogs = std::make_unique<ScriptedDialogs>();
        App &a = app();
        // These three hooks replace the keyboard, the running program's path and the registry with
        // state this object controls.
        a.ShiftKeyDown = [this] { return mShift; };
        a.ExecutablePath = [] { return kProgram; };
        a.Registry = [this] { return static_cast<RegistryHive *>(&mHive); };
        a.Pref_Version.clear();
        a.Pref_ExecutableFile.clear();
        // Zero rather than the defaults, so a check for defaults shows that ReadPrefs set them.
        a.Pref_WinHelp = a.Pref_WinMain = WindowSettings{0, 0, 0, 0};
        a.Pref_DetectionTimeout = a.Pref_Port = a.TargetPort = 0;
    }
    void cleanup() { mDialogs.reset(); }

    void firstStart()
    {
        ScriptedDialogs &dialogs = *mDialogs;
        // With no file present, ReadPrefs takes the defaults, records this program and version,
        // registers the file type and writes kFirstStartFile. It writes no page file and shows no
        // box.
        app().ReadPrefs();
        CheckDefaults();
        QCOMPARE(app().Pref_ExecutableFile, kProgram);
        QCOMPARE(app().Pref_Version, AboutModule::ShortVersionString());
        QVERIFY(Registered());
        QCOMPARE(ReadBytes(SettingsPath()), kFirstStartFile);
        QVERIFY(!QFile::exists(PagePath()));
        QVERIFY(dialogs.boxes.isEmpty());

        // At quit it is replaced by one that records this program, its windows and its port.
        app().Pref_WinMain = WindowSettings{20, 10, 600, 400};
        app().TargetPort = 2;
        // Event_Close copies TargetPort into Pref_Port before writing. The help window stays never
        // saved (kNever) and the timeout keeps its default "100".
        app().Event_Close();
        QCOMPARE(app().Pref_Port, 2);
        QCOMPARE(ReadBytes(SettingsPath()),
                 File(Twelve(kProgram.toUtf8(), Version(), {"10", "20", "600", "400"}, kNever, "100", "2")));
    }

    // A file that records this very program and version: nothing is registered and nothing is
    // rewritten at start-up.
    void sameProgramAgain()
    {
        // Laid out unlike a written file, so that any rewrite shows.
        const QByteArray compact = CurrentFile().replace("\n\t", "");
        WriteBytes(SettingsPath(), compact);
        ScriptedDialogs &dialogs = *mDialogs;
        app().ReadPrefs();
        CheckCurrentFileFields();
        QVERIFY(!Registered());
        QCOMPARE(ReadBytes(SettingsPath()), compact);   // nothing written at start-up
        QVERIFY(dialogs.boxes.isEmpty());
    }

    // Each row makes the recorded program differ from the running one. The case row shows the path
    // comparison is case-sensitive; an empty recorded path also counts as a change.
    void changedProgram_data()
    {
        QTest::addColumn<QByteArray>("recordedPath");
        QTest::addColumn<QByteArray>("recordedVersion");
        QTest::newRow("moved") << QByteArray("/home/u/old/BrenikOSUpdater") << Version();
        QTest::newRow("updated") << kProgram.toUtf8() << QByteArray("0.9.0.3.1.1");
        QTest::newRow("path differs in case") << kProgram.toUpper().toUtf8() << Version();
        QTest::newRow("path unrecorded") << QByteArray() << Version();
    }
    // A changed program is registered again and its path and version are taken over in memory. The
    // other fields are still read from the file, which stays as it was until WritePrefs.
    void changedProgram()
    {
        QFETCH(QByteArray, recordedPath);
        QFETCH(QByteArray, recordedVersion);
        const QByteArray old = File(Twelve(recordedPath, recordedVersion, {"10", "20", "600", "400"},
                                           {"30", "40", "500", "300"}, "250", "3"));
        WriteBytes(SettingsPath(), old);
        app().ReadPrefs();
        QVERIFY(mDialogs->boxes.isEmpty());
        QVERIFY(Registered());
        QCOMPARE(app().Pref_ExecutableFile, kProgram);
        QCOMPARE(app().Pref_Version, AboutModule::ShortVersionString());
        CheckCurrentFileFields();
        QCOMPARE(ReadBytes(SettingsPath()), old);   // recorded at the next write
        // Writing records kProgram and the current version beside the values read, giving exactly
        // CurrentFile().
        app().WritePrefs();
        QCOMPARE(ReadBytes(SettingsPath()), CurrentFile());
    }

    void shiftReset_data()
    {
        QTest::addColumn<int>("answer");
        QTest::newRow("OK") << int(Dialogs::ID_OK);
        QTest::newRow("Cancel") << int(Dialogs::ID_Cancel);
    }
    // Shift held during ReadPrefs asks the reset question once, before anything else happens. The
    // answer is queued beforehand because the scripted box never waits.
    void shiftReset()
    {
        QFETCH(int, answer);
        const QByteArray compact = CurrentFile().replace("\n\t", "");
        WriteBytes(SettingsPath(), compact);
        WriteBytes(PagePath(), "<page/>\n");
        mShift = true;
        ScriptedDialogs &dialogs = *mDialogs;
        // The scripted box takes its answer from this queue.
        dialogs.boxAnswers.enqueue(answer);
        app().ReadPrefs();

        QCOMPARE(dialogs.boxes.size(), 1);
        QCOMPARE(dialogs.boxes.at(0).text, QString::fromUtf8(kQuestion));
        QCOMPARE(dialogs.boxes.at(0).title, QStringLiteral("Brenik OS Updater - Reset Settings?"));
        QCOMPARE(dialogs.boxes.at(0).code, 33);
        QCOMPARE(app().Pref_ExecutableFile, kProgram);
        // Pref_ExecutableFile is kProgram after either answer. OK deletes both files and falls
        // back to defaults; Cancel reads the file as if Shift had not been held.
        if (answer == Dialogs::ID_OK) {
            CheckDefaults();
            QVERIFY(Registered());   // the emptied store recorded no program
            QVERIFY(!QFile::exists(SettingsPath()));
            QVERIFY(!QFile::exists(PagePath()));
        } else {
            CheckCurrentFileFields();
            QVERIFY(!Registered());
            QCOMPARE(ReadBytes(SettingsPath()), compact);
            QCOMPARE(ReadBytes(PagePath()), QByteArray("<page/>\n"));
        }
    }

    // Rows where no settings can be read: no file, a file with no key, or files the size rules
    // reject. With Shift held the question is still not asked.
    void shiftWithoutSettings_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("exists");
        QTest::newRow("no file") << QByteArray() << false;
        QTest::newRow("file without a key") << File({}) << true;
        // Too large to read, or values reaching over later entries that would hold too much.
        const qsizetype overBound = Preferences::kMaxFileBytes + 1;
        QTest::newRow("over the size bound, one end tag") << UnendedValues(2000, overBound, true) << true;
        QTest::newRow("over the size bound, no end tag") << UnendedValues(2000, overBound, false) << true;
        // CurrentFile followed by 150 entries whose values each reach to one end tag. The file is
        // small, but the values together hold more than the bound, so the whole file is rejected,
        // including its valid twelve keys.
        QTest::newRow("values holding more than the bound") << CurrentFile() + UnendedValues(150, 4096, true) << true;
    }
    // A file that gives no settings: the start goes on with the defaults and writes them,
    // asks nothing and keeps the page settings.
    void shiftWithoutSettings()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, exists);
        if (exists)
            WriteBytes(SettingsPath(), content);
        WriteBytes(PagePath(), "<page/>\n");
        mShift = true;
        ScriptedDialogs &dialogs = *mDialogs;
        app().ReadPrefs();
        QVERIFY(dialogs.boxes.isEmpty());
        CheckDefaults();
        QVERIFY(Registered());
        // The defaults are written out at once, as on a first start, while the page-settings file
        // stays untouched.
        QCOMPARE(ReadBytes(SettingsPath()), kFirstStartFile);
        QCOMPARE(ReadBytes(PagePath()), QByteArray("<page/>\n"));
    }

    // Numbers are taken as written, with no range check. Text that is not a whole decimal number
    // gives 0.
    void valuesAsRead_data()
    {
        QTest::addColumn<QByteArray>("timeout");
        QTest::addColumn<QByteArray>("port");
        QTest::addColumn<int>("expectedTimeout");
        QTest::addColumn<int>("expectedPort");
        QTest::newRow("negative and large") << QByteArray("-5") << QByteArray("99") << -5 << 99;
        QTest::newRow("not numbers") << QByteArray("fast") << QByteArray("") << 0 << 0;
    }
    // Odd values are kept in memory as converted, but the file itself is not rewritten at
    // start-up.
    void valuesAsRead()
    {
        QFETCH(QByteArray, timeout);
        QFETCH(QByteArray, port);
        QFETCH(int, expectedTimeout);
        QFETCH(int, expectedPort);
        WriteBytes(SettingsPath(), CurrentFile(timeout, port));
        app().ReadPrefs();
        QCOMPARE(app().Pref_DetectionTimeout, expectedTimeout);
        QCOMPARE(app().Pref_Port, expectedPort);
        QCOMPARE(ReadBytes(SettingsPath()), CurrentFile(timeout, port));
    }

    // Missing keys take their defaults in memory: Left, Top and Heigth -1 beside the stored Width
    // 640, and Port 0. The file is left as it was because the program and version match.
    void missingKeysTakeDefaults()
    {
        const QByteArray partial = File({{"ExecutableFile", kProgram.toUtf8()}, {"Pref_Version", Version()},
                                         {"Pref_WinMain_Width", "640"}, {"Pref_DetectionTimeout", "250"}});
        WriteBytes(SettingsPath(), partial);
        app().ReadPrefs();
        QCOMPARE(app().Pref_WinMain, (WindowSettings{-1, -1, 640, -1}));
        QCOMPARE(app().Pref_WinHelp, WindowSettings());
        QCOMPARE(app().Pref_DetectionTimeout, 250);
        QCOMPARE(app().Pref_Port, 0);
        QVERIFY(!Registered());
        QCOMPARE(ReadBytes(SettingsPath()), partial);
    }

    void foreignKeysDroppedAtNextWrite()
    {
        Entries entries = Twelve(kProgram.toUtf8(), Version(), {"10", "20", "600", "400"}, {"30", "40", "500", "300"},
                                 "250", "3");
        // An unknown key at index 1, between ExecutableFile and Pref_Version. After WritePrefs the
        // file equals CurrentFile(), so neither the key nor its position survives.
        entries.insert(1, {"SomethingElse", "x"});
        WriteBytes(SettingsPath(), File(entries));
        app().ReadPrefs();
        app().WritePrefs();
        QCOMPARE(ReadBytes(SettingsPath()), CurrentFile());
    }

    void preferencesOkKeepsStoredPortQuitStoresTarget()
    {
        WriteBytes(SettingsPath(), CurrentFile("250", "1"));
        app().ReadPrefs();
        app().TargetPort = 4;
        app().Pref_DetectionTimeout = 500;
        // WritePrefs writes the stored Pref_Port 1, not TargetPort 4. Only Event_Close copies
        // TargetPort into Pref_Port, as the next two checks show.
        app().WritePrefs();   // what the preferences window's OK does
        QCOMPARE(ReadBytes(SettingsPath()), CurrentFile("500", "1"));
        app().Event_Close();
        QCOMPARE(app().Pref_Port, 4);
        QCOMPARE(ReadBytes(SettingsPath()), CurrentFile("500", "4"));
    }
};

int main(int argc, char **argv)
{
    // Constructed before the test object because app() reaches it through App::instance(). qExec
    // is called directly so that this one App serves every test.
    App app(argc, argv);
    TestAppSettings test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_appsettings.moc"
