// The settings store: the file it writes byte for byte, how it reads files back, its
// messages, the page-settings file and the window geometry.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QWidget>
#include <QtTest>

#include <cerrno>
#include <cstring>

#include "core/Preferences.h"
#include "SettingsFiles.h"
#include "support/FileSizeLimit.h"
#include "support/ScriptedDialogs.h"
#include "support/Unprivileged.h"

// Lets WindowSettings serve as a column type in applyWindowSettings_data.
Q_DECLARE_METATYPE(WindowSettings)

// Readable failures.
char *toString(const PrefValue &value)
{
    // QCOMPARE prints failures through this. The "int"/"text" prefix separates values that print
    // alike, such as PrefValue(7) and PrefValue("7").
    return QTest::toString((value.IsInteger() ? QStringLiteral("int ") : QStringLiteral("text ")) + value.ToText());
}
char *toString(const WindowSettings &s)
{
    // Prints the fields in WindowSettings' own order, Top before Left, which is the reverse of
    // QRect's x, y.
    return QTest::toString(QStringLiteral("Top %1 Left %2 Width %3 Height %4").arg(s.Top).arg(s.Left).arg(s.Width).arg(s.Height));
}

using namespace SettingsFiles;

// Each test function builds its own Preferences from Store() and gets a fresh folder from init, so
// nothing carries over between tests.
class TestPreferences : public QObject
{
    Q_OBJECT

    QTemporaryDir mRoot;
    QString mConfig;   // this test function's preferences folder (not yet created)
    int mRun = 0;

    QString SettingsPath() const { return mConfig + QLatin1Char('/') + kSettingsName; }
    QString PagePath() const { return mConfig + QLatin1Char('/') + kPageName; }
    // A store whose two file names are set. The folder comes from XDG_CONFIG_HOME, so the files
    // resolve to SettingsPath() and PagePath().
    static Preferences Store()
    {
        Preferences store;
        store.Filename = QString::fromLatin1(kSettingsName);
        store.PagePrefsFilename = QString::fromLatin1(kPageName);
        return store;
    }

    // The settings and page-settings files already there before a write.
    static QByteArray OldSettings() { return kHead + Entry("Old", "1") + kTail; }
    // Written before failing writes, so a test can check that these exact bytes survive.
    static QByteArray OldPage() { return "<old/>\n"; }
    // WriteBytes creates the folder first, so the later checks of the folder's listing start from
    // exactly these two files.
    void WriteOldFiles() const
    {
        WriteBytes(SettingsPath(), OldSettings());
        WriteBytes(PagePath(), OldPage());
    }

private slots:
    void init()
    {
        QVERIFY(mRoot.isValid());
        // A fresh folder for each test, created by the store's first write.
        mConfig = mRoot.path() + QStringLiteral("/config%1").arg(++mRun);
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(mConfig));
        // PathInPrefsFolder joins a name onto XDG_CONFIG_HOME with '/'; checking it here ties
        // every path below to the one the store uses.
        QCOMPARE(Preferences::PathInPrefsFolder(QStringLiteral("x")), mConfig + QStringLiteral("/x"));
    }

    // Get with a missing key stores the default and returns it, and the order of first Gets sets
    // the order of the written keys. These calls therefore reproduce the application's first-start
    // file exactly.
    void firstStartFileByteForByte()
    {
        ScriptedDialogs dialogs;
        Preferences store = Store();
        // The defaults in the order the application settings ask for them.
        store.Get(QStringLiteral("ExecutableFile"), QString());
        store.Get(QStringLiteral("Pref_Version"), QString());
        // GetWin on a missing name returns WindowSettings() and stores four keys, _Left, _Top,
        // _Width and _Heigth, each -1.
        QCOMPARE(store.GetWin(QStringLiteral("Pref_WinMain")), WindowSettings());
        QCOMPARE(store.GetWin(QStringLiteral("Pref_WinHelp")), WindowSettings());
        QCOMPARE(store.Get(QStringLiteral("Pref_DetectionTimeout"), 100).ToInt32(), 100);
        QCOMPARE(store.Get(QStringLiteral("Pref_Port"), 0).ToInt32(), 0);
        store.WriteFile();
        QVERIFY(dialogs.boxes.isEmpty());

        const QByteArray written = ReadBytes(SettingsPath());
        QCOMPARE(written, kFirstStartFile);
        const QList<QByteArray> lines = written.split('\n');
        // The file holds 54 '\n' characters: 4 in the head, 4 for each of the first eleven
        // entries, 3 for the last, and one each after </dict>, </plist> and the blank line. split
        // gives one more part.
        QCOMPARE(lines.size(), 55);   // 53 lines, the empty line of the line end, nothing after
        // The doctype line, checked by length so that any change in its spacing or text shows.
        QCOMPARE(lines.at(1).size(), 111);
    }

    // One entry gives 3 line ends in kHead, 4 in Entry and 3 in kTail: 10 in all.
    void oneEntryFileHasNineLines()
    {
        Preferences store = Store();
        store.Put(QStringLiteral("k"), QStringLiteral("v"));
        store.WriteFile();
        const QByteArray written = ReadBytes(SettingsPath());
        QCOMPARE(written, kHead + Entry("k", "v") + kTail);
        QCOMPARE(written.count('\n'), 9 + 1);
    }

    // Only &, < and > are escaped, in values and in keys alike. Quotes, tabs, CR and LF are
    // written as they are, and non-ASCII text is written as UTF-8.
    void roundTrip_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QByteArray>("escapedValue");
        QTest::newRow("markup") << "a&b<c>d" << "<string>x</string> & </key>" << QByteArray("&lt;string&gt;x&lt;/string&gt; &amp; &lt;/key&gt;");
        // Text that already looks escaped is escaped again, '&' becoming "&amp;", so a read gives
        // back the literal "&amp;&lt;&gt;".
        QTest::newRow("escape texts") << "k" << "&amp;&lt;&gt;" << QByteArray("&amp;amp;&amp;lt;&amp;gt;");
        QTest::newRow("quote tab line end") << "q\"'" << "say \"hi\"\tthere\nnext\r\nline" << QByteArray("say \"hi\"\tthere\nnext\r\nline");
        QTest::newRow("empty") << "" << "" << QByteArray("");
        // A key containing "</key>" must come back intact, so the key's markup is escaped on
        // writing just like a value's.
        QTest::newRow("key holding escapes and an end tag") << "&lt;</key>" << "v" << QByteArray("v");
        QTest::newRow("non-ascii") << QString::fromUtf8("Größe") << QString::fromUtf8("€ ✓") << QByteArray("\xe2\x82\xac \xe2\x9c\x93");
    }
    void roundTrip()
    {
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(QByteArray, escapedValue);
        Preferences writer = Store();
        writer.Put(key, value);
        writer.WriteFile();
        QVERIFY(ReadBytes(SettingsPath()).contains("<string>" + escapedValue + "</string>"));

        Preferences reader = Store();
        QVERIFY(reader.ReadFile());
        // The reader starts empty, so after the read it holds exactly the one key from the file.
        QCOMPARE(reader.Keys(), QStringList{key});
        QCOMPARE(reader.Get(key, QStringLiteral("missing")), PrefValue(value));
    }

    // PutWin splits a window into four keys. With Top 10 and Left -5, the Left key comes first and
    // is written "-5".
    void integersAndWindowsReadBack()
    {
        Preferences writer = Store();
        writer.Put(QStringLiteral("n"), -1);
        writer.Put(QStringLiteral("m"), 100);
        writer.PutWin(QStringLiteral("W"), WindowSettings{10, -5, 300, 200});
        QCOMPARE(writer.Keys(), (QStringList{"n", "m", "W_Left", "W_Top", "W_Width", "W_Heigth"}));
        writer.WriteFile();
        QCOMPARE(ReadBytes(SettingsPath()), kHead + Entry("n", "-1") + Entry("m", "100") + Entry("W_Left", "-5")
                                                + Entry("W_Top", "10") + Entry("W_Width", "300")
                                                + Entry("W_Heigth", "200") + kTail);

        Preferences reader = Store();
        QVERIFY(reader.ReadFile());
        // Everything read is text.
        QCOMPARE(reader.Get(QStringLiteral("n"), 0), PrefValue(QStringLiteral("-1")));
        QCOMPARE(reader.Get(QStringLiteral("m"), 0).ToInt32(), 100);
        QCOMPARE(reader.GetWin(QStringLiteral("W")), (WindowSettings{10, -5, 300, 200}));
    }

    // The first Get stores 7; the second returns the stored 7 and ignores its own default 8.
    void getStoresDefaults()
    {
        Preferences store = Store();
        QCOMPARE(store.Get(QStringLiteral("a"), 7), PrefValue(7));
        QCOMPARE(store.Get(QStringLiteral("a"), 8), PrefValue(7));
        QCOMPARE(store.GetWin(QStringLiteral("Never")), WindowSettings());
        QCOMPARE(store.Keys(), (QStringList{"a", "Never_Left", "Never_Top", "Never_Width", "Never_Heigth"}));
        store.WriteFile();
        QCOMPARE(ReadBytes(SettingsPath()), kHead + Entry("a", "7") + Entry("Never_Left", "-1") + Entry("Never_Top", "-1")
                                                + Entry("Never_Width", "-1") + Entry("Never_Heigth", "-1") + kTail);
    }

    // Only a whole decimal number, after trimming blanks, that fits in 32 bits converts. Anything
    // else, including hex, trailing text and 2147483648, gives 0.
    void integerForm_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("number");
        QTest::newRow("decimal") << "100" << 100;
        QTest::newRow("negative") << "-1" << -1;
        QTest::newRow("blanks around") << " 42 " << 42;
        QTest::newRow("empty") << "" << 0;
        QTest::newRow("trailing junk") << "12ms" << 0;
        QTest::newRow("hex") << "0x10" << 0;
        QTest::newRow("beyond 32 bits") << "2147483648" << 0;
        // Written as -2147483647 - 1 because the literal 2147483648 does not fit in an int.
        QTest::newRow("lowest") << "-2147483648" << int(-2147483647 - 1);
    }
    void integerForm()
    {
        QFETCH(QString, text);
        QFETCH(int, number);
        QCOMPARE(PrefValue(text).ToInt32(), number);
    }

    // Before each read the store holds Keep=old. A successful read adds keys in file order after
    // it or replaces values in place; a failed read leaves it untouched.
    void readScanning_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("result");
        QTest::addColumn<QStringList>("entries");   // key=value pairs after the read, in order

        QTest::newRow("written form") << kHead + Entry("A", "1") + Entry("B", "2") + kTail << true
                                      << QStringList{"Keep=old", "A=1", "B=2"};
        QTest::newRow("empty file") << QByteArray() << false << QStringList{"Keep=old"};
        QTest::newRow("no key") << QByteArray("<plist><dict><string>x</string></dict></plist>") << false
                                << QStringList{"Keep=old"};
        // A key with no "</key>" after it gives no entry, and with no entry the read fails.
        QTest::newRow("key without end") << QByteArray("<key>A<string>1</string>") << false << QStringList{"Keep=old"};
        // An end tag only counts if it follows the opening <key>; one earlier in the text is
        // ignored.
        QTest::newRow("end only before key") << QByteArray("</key><key>A<string>1</string>") << false
                                             << QStringList{"Keep=old"};
        // Tags are matched with their letter case, so <KEY> is not a key.
        QTest::newRow("other letter case") << QByteArray("<KEY>A</KEY><string>1</string>") << false
                                           << QStringList{"Keep=old"};
        // A trailing key with no <string> is dropped, but the read still succeeds because A was
        // read.
        QTest::newRow("last key without string") << QByteArray("<key>A</key><string>1</string><key>B</key>") << true
                                                 << QStringList{"Keep=old", "A=1"};
        QTest::newRow("last key without end") << QByteArray("<key>A</key><string>1</string><key>B<string>2</string>")
                                              << true << QStringList{"Keep=old", "A=1"};
        // A repeated key keeps one place in the order and takes the value read last.
        QTest::newRow("duplicate keys, later wins") << QByteArray("<key>A</key><string>1</string><key>A</key><string>2</string>")
                                                    << true << QStringList{"Keep=old", "A=2"};
        // A key already in the store keeps its first place and takes the file's value.
        QTest::newRow("file replaces a kept key") << QByteArray("<key>Keep</key><string>new</string>") << true
                                                  << QStringList{"Keep=new"};
        // A value that is no <string> takes the next <string>; the scan goes on inside it.
        QTest::newRow("other element kind")
            << QByteArray("<key>A</key><integer>5</integer><key>B</key><string>x</string><key>C</key><string>y</string>")
            << true << QStringList{"Keep=old", "A=x", "C=y"};
        // The next search starts one character into the value, not after its end tag.
        QTest::newRow("key inside a value")
            << QByteArray("<key>A</key><string>z<key>B</key><string>x</string>") << true
            << QStringList{"Keep=old", "A=z<key>B</key><string>x", "B=x"};
        // An opening <string> with no end tag gives an empty value rather than failing.
        QTest::newRow("string without end") << QByteArray("<key>A</key><string>abc") << true
                                            << QStringList{"Keep=old", "A="};
        // Each escape is undone once, so "&amp;lt;" reads as the text "&lt;".
        QTest::newRow("escapes undone") << QByteArray("<key>a&amp;b</key><string>&lt;x&gt; &amp;lt;</string>") << true
                                        << QStringList{"Keep=old", "a&b=<x> &lt;"};
        QTest::newRow("no XML around") << QByteArray("junk<key>A</key>junk<string></string>") << true
                                       << QStringList{"Keep=old", "A="};

        // A file larger than the bound is unreadable, whatever it holds; one at the bound reads.
        const qsizetype bound = Preferences::kMaxFileBytes;
        // Every value is unended, so each of the 2000 keys reads with an empty value.
        QStringList unended{"Keep=old"};
        for (int i = 0; i < 2000; ++i)
            unended << QStringLiteral("k%1=").arg(i);
        // A file of exactly kMaxFileBytes bytes is read.
        QTest::newRow("at the size bound, no end tag") << UnendedValues(2000, bound, false) << true << unended;
        QTest::newRow("over the size bound, no end tag")
            << UnendedValues(2000, bound + 1, false) << false << QStringList{"Keep=old"};
        QTest::newRow("over the size bound, one end tag")
            << UnendedValues(2000, bound + 1, true) << false << QStringList{"Keep=old"};
        // Values that reach over later entries may hold many times the file's text between them:
        // here about 150 x 2 KiB.
        QTest::newRow("values holding more than the bound")
            << UnendedValues(150, 4096, true) << false << QStringList{"Keep=old"};
        // Keys count as well as values. "A"'s value reaches over "B"'s entry, so the two hold
        // more than the file does: with a one-letter first key exactly the bound, with a
        // two-letter one a character over it while the values alone stay under it.
        const auto overlapping = [bound](const QByteArray &firstKey) {
            // The first value runs from after the first <string> over B's whole entry up to the
            // only "</string>".
            const qsizetype inner = 30000;
            // With key "A" the file is 49 + outer + inner bytes. A's value is outer + 20 + inner =
            // bound - 30002, B's is 30000, and the keys add 2: bound in total. Key "AA" makes that
            // bound + 1, while the values alone stay at bound - 2.
            const qsizetype outer = bound - 2 * inner - 22;
            return "<key>" + firstKey + "</key><string>" + QByteArray(outer, 'x') + "<key>B</key><string>"
                   + QByteArray(inner, 'y') + "</string>";
        };
        const QByteArray atBound = overlapping("A");
        // A's value starts after the 20 bytes of "<key>A</key><string>" and stops before the final
        // 9-byte "</string>", hence mid(20, size - 29).
        QTest::newRow("keys and values holding exactly the bound")
            << atBound << true
            << QStringList{"Keep=old", "A=" + QString::fromLatin1(atBound.mid(20, atBound.size() - 29)),
                           "B=" + QString(30000, QLatin1Char('y'))};
        QTest::newRow("keys and values one over the bound") << overlapping("AA") << false << QStringList{"Keep=old"};
    }
    // Whatever the content, a read never shows a box.
    void readScanning()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, result);
        QFETCH(QStringList, entries);
        WriteBytes(SettingsPath(), content);
        ScriptedDialogs dialogs;
        Preferences store = Store();
        store.Put(QStringLiteral("Keep"), QStringLiteral("old"));
        QCOMPARE(store.ReadFile(), result);
        QStringList seen;
        for (const QString &key : store.Keys())
            seen << key + QLatin1Char('=') + store.Get(key, QString()).ToText();
        QCOMPARE(seen, entries);
        QVERIFY(dialogs.boxes.isEmpty());
    }

    // Each failed read is silent and leaves the store empty.
    void readAbsentOrUnreadableFile()
    {
        ScriptedDialogs dialogs;
        Preferences store = Store();
        QVERIFY(!store.ReadFile());              // no folder, no file
        // Makes a folder at the file's own path, so the path exists but is not a readable file.
        QVERIFY(QDir().mkpath(SettingsPath()));  // a folder where the file should be
        QVERIFY(!store.ReadFile());
        store.Filename = QStringLiteral("a/b");  // not a name in the folder
        QVERIFY(!store.ReadFile());
        QVERIFY(store.Keys().isEmpty());
        QVERIFY(dialogs.boxes.isEmpty());
    }

    // The number picks the failing call in messages(). Read messages start with a capital letter
    // and write messages do not; row 6, the page read, shows the same text as the settings read.
    void messages_data()
    {
        QTest::addColumn<int>("operation");
        QTest::addColumn<QString>("message");
        QTest::newRow("read, no name") << 0 << "Can't read preferences because no filename has been set";
        QTest::newRow("write, no name") << 1 << "can't write preferences because no filename has been set";
        QTest::newRow("write, empty map") << 2 << "can't write preferences because none have been set";
        QTest::newRow("write, unresolved") << 3 << "couldn't write preferences File";
        QTest::newRow("page write, no name") << 4 << "can't write page preferences because no filename has been set";
        QTest::newRow("page write, unresolved") << 5 << "couldn't write page preferences File";
        QTest::newRow("page read, no name") << 6 << "Can't read preferences because no filename has been set";
    }
    // Each failure shows exactly one box, with code 0 and an empty title. It leaves error empty,
    // keeps both old files and adds no file.
    void messages()
    {
        QFETCH(int, operation);
        QFETCH(QString, message);
        WriteOldFiles();

        ScriptedDialogs dialogs;
        Preferences store = Store();
        store.Put(QStringLiteral("New"), 2);
        // A write that fails with the store's own message leaves no reason for the caller to show.
        QString error;
        switch (operation) {
        case 0: store.Filename.clear(); QVERIFY(!store.ReadFile()); break;
        case 1: store.Filename.clear(); QVERIFY(!store.WriteFile(&error)); break;
        case 2: store.Clear(); QVERIFY(!store.WriteFile(&error)); break;
        // A name with a folder part does not resolve inside the settings folder, so nothing is
        // written.
        case 3: store.Filename = QStringLiteral("sub/") + kSettingsName; QVERIFY(!store.WriteFile(&error)); break;
        case 4: store.PagePrefsFilename.clear(); store.WritePagePrefsFile(QStringLiteral("<new/>")); break;
        // ".." as the page name does not resolve to a file, so the write fails with its own
        // message.
        case 5: store.PagePrefsFilename = QStringLiteral(".."); store.WritePagePrefsFile(QStringLiteral("<new/>")); break;
        case 6: store.PagePrefsFilename.clear(); QCOMPARE(store.ReadPagePrefsFile(), QString()); break;
        }
        QCOMPARE(dialogs.boxes.size(), 1);
        QCOMPARE(dialogs.boxes.at(0).text, message);
        QCOMPARE(dialogs.boxes.at(0).code, 0);
        QCOMPARE(dialogs.boxes.at(0).title, QString());
        QCOMPARE(error, QString());
        QCOMPARE(ReadBytes(SettingsPath()), OldSettings());
        QCOMPARE(ReadBytes(PagePath()), OldPage());
        // The listing shows the failed write left no file of its own in the folder.
        QCOMPARE(QDir(mConfig).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 (QStringList{kPageName, kSettingsName}));
    }

    // Fifty entries make the file far larger than the 1 KiB limit, so both writes fail partway.
    void failedWriteKeepsOldFiles()
    {
        WriteOldFiles();

        ScriptedDialogs dialogs;
        Preferences store = Store();
        for (int i = 0; i < 50; ++i)
            store.Put(QStringLiteral("Key%1").arg(i), QStringLiteral("a long enough value to pass the limit"));
        const QString page = QStringLiteral("<page>%1</page>").arg(QString(4096, QLatin1Char('x')));
        QString error;
        {
            FileSizeLimit limit(1024);   // the disk "fills up" after 1 KiB
            QVERIFY(!store.WriteFile(&error));
            // The page write has no error out-parameter; its failure shows no box either, as
            // checked below.
            store.WritePagePrefsFile(page);
        }
        QCOMPARE(error, QString::fromLocal8Bit(std::strerror(EFBIG)));   // the system's reason
        QCOMPARE(ReadBytes(SettingsPath()), OldSettings());
        QCOMPARE(ReadBytes(PagePath()), OldPage());
        // No half-written file is left behind either.
        QCOMPARE(QDir(mConfig).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 (QStringList{kPageName, kSettingsName}));
        QVERIFY(dialogs.boxes.isEmpty());

        // Without the limit the same writes replace both files.
        QVERIFY(store.WriteFile());
        store.WritePagePrefsFile(page);
        QVERIFY(ReadBytes(SettingsPath()).contains("<key>Key49</key>"));
        // The page text is written with one '\n' added at the end.
        QCOMPARE(ReadBytes(PagePath()), page.toUtf8() + '\n');
    }

    // A settings or page-settings file made read-only, in a folder the user may write to, is
    // replaced all the same. Permissions do not bind root, so as root the case runs again in
    // a child process as an unprivileged user.
    void readOnlyFilesAreReplaced()
    {
        // Root ignores file modes, so the case reruns in a child process as an unprivileged user
        // and this copy stops here.
        if (Unprivileged::IsRoot()) {
            Unprivileged::RunCurrentTestAsNobody();
            return;
        }
        WriteOldFiles();
        for (const QString &path : {SettingsPath(), PagePath()}) {
            QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
            QFile probe(path);
            // Confirms the read-only mode really binds here; otherwise the replacement below would
            // prove nothing.
            QVERIFY2(!probe.open(QIODevice::WriteOnly | QIODevice::Append), "the file's mode does not bind here");
        }

        ScriptedDialogs dialogs;
        Preferences store = Store();
        store.Put(QStringLiteral("New"), 2);
        store.WriteFile();
        store.WritePagePrefsFile(QStringLiteral("<new/>"));

        QCOMPARE(ReadBytes(SettingsPath()), kHead + Entry("New", "2") + kTail);
        QCOMPARE(ReadBytes(PagePath()), QByteArray("<new/>\n"));
        QCOMPARE(QDir(mConfig).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 (QStringList{kPageName, kSettingsName}));
        // New files, made as any new file is: the next write needs no renaming trick.
        QVERIFY(QFileInfo(SettingsPath()).isWritable());
        // The new files carry normal permissions rather than the read-only mode of the files they
        // replaced.
        QVERIFY(QFileInfo(PagePath()).isWritable());
        QVERIFY(dialogs.boxes.isEmpty());
    }

    // An absent page file reads as empty. A written page gets one '\n' added and reads back with
    // it. Ill-formed text is neither written nor read, and none of this shows a box.
    void pageSettingsFile()
    {
        ScriptedDialogs dialogs;
        Preferences store = Store();
        QCOMPARE(store.ReadPagePrefsFile(), QString());   // absent

        const QString page = QStringLiteral("<?xml version=\"1.0\"?>\n<page a=\"1\">x &amp; y</page>");
        store.WritePagePrefsFile(page);
        QCOMPARE(ReadBytes(PagePath()), page.toUtf8() + '\n');
        QCOMPARE(store.ReadPagePrefsFile(), page + QLatin1Char('\n'));

        // Not well-formed: nothing written, nothing said.
        for (const QString &bad : {QString(), QStringLiteral("<a><b></a>"), QStringLiteral("plain text"),
                                   QStringLiteral("<a/><b/>")}) {
            // Empty text, mismatched tags, plain text and two root elements are each rejected,
            // leaving the earlier page in place.
            store.WritePagePrefsFile(bad);
            QCOMPARE(ReadBytes(PagePath()), page.toUtf8() + '\n');
        }
        WriteBytes(PagePath(), "<a><b></a>");
        // An ill-formed page file on disk reads as empty text.
        QCOMPARE(store.ReadPagePrefsFile(), QString());
        QVERIFY(dialogs.boxes.isEmpty());
    }

    void deleteAndClear()
    {
        WriteBytes(SettingsPath(), "settings");
        WriteBytes(PagePath(), "<page/>");
        ScriptedDialogs dialogs;
        Preferences store = Store();
        store.Put(QStringLiteral("a"), 1);

        Preferences unnamed;   // empty names delete nothing, least of all the folder
        unnamed.DeleteFile();
        unnamed.DeletePagePrefsFile();
        QVERIFY(QFile::exists(SettingsPath()) && QFile::exists(PagePath()));

        // DeleteFile removes only the settings file; the page file stays until
        // DeletePagePrefsFile.
        store.DeleteFile();
        QVERIFY(!QFile::exists(SettingsPath()));
        QVERIFY(QFile::exists(PagePath()));
        store.DeleteFile();   // absent: nothing happens
        store.DeletePagePrefsFile();
        QVERIFY(!QFile::exists(PagePath()));
        QVERIFY(QDir(mConfig).exists());

        // Clear empties the entries but keeps both file names. A later Get then stores its new
        // default 2 in place of the cleared 1.
        store.Clear();
        QVERIFY(store.Keys().isEmpty());
        QCOMPARE(store.Filename, QString::fromLatin1(kSettingsName));
        QCOMPARE(store.PagePrefsFilename, QString::fromLatin1(kPageName));
        QCOMPARE(store.Get(QStringLiteral("a"), 2), PrefValue(2));
        QVERIFY(dialogs.boxes.isEmpty());
    }

    // Settings are Top, Left, Width, Height, so each expected QRect starts (Left, Top). A corner
    // inside some area moves the window there; otherwise it keeps its start position. A size in
    // range is taken; an out-of-range dimension keeps its start value.
    void applyWindowSettings_data()
    {
        QTest::addColumn<QList<QRect>>("screens");
        QTest::addColumn<WindowSettings>("settings");
        QTest::addColumn<QRect>("expected");

        // Start: (50, 60) 300 x 200; sizes allowed 100..900 x 80..700.
        const QList<QRect> two{QRect(0, 0, 1000, 800), QRect(1000, -200, 800, 600)};
        QTest::newRow("first screen") << two << WindowSettings{10, 20, 400, 300} << QRect(20, 10, 400, 300);
        QTest::newRow("second screen only") << two << WindowSettings{-150, 1200, 300, 200} << QRect(1200, -150, 300, 200);
        QTest::newRow("top-left corner of an area") << two << WindowSettings{-200, 1000, 300, 200}
                                                    << QRect(1000, -200, 300, 200);
        // x 1800 is the second area's right edge (1000 + 800), which lies outside it, so the start
        // position stays.
        QTest::newRow("left at right edge") << two << WindowSettings{0, 1800, 300, 200} << QRect(50, 60, 300, 200);
        // y 800 is one past the first area's last row, 799, so the start position stays.
        QTest::newRow("top at bottom edge") << two << WindowSettings{800, 10, 300, 200} << QRect(50, 60, 300, 200);
        // (1799, 399) is the second area's last pixel, so the window moves there.
        QTest::newRow("last pixel inside") << two << WindowSettings{399, 1799, 300, 200} << QRect(1799, 399, 300, 200);
        QTest::newRow("sizes at minimum") << two << WindowSettings{10, 20, 100, 80} << QRect(20, 10, 100, 80);
        QTest::newRow("sizes at maximum") << two << WindowSettings{10, 20, 900, 700} << QRect(20, 10, 900, 700);
        // Width 99 is under the minimum 100, so the start width 300 stays, while the valid height
        // 250 is taken.
        QTest::newRow("width below minimum") << two << WindowSettings{10, 20, 99, 250} << QRect(20, 10, 300, 250);
        QTest::newRow("height above maximum") << two << WindowSettings{10, 20, 500, 701} << QRect(20, 10, 500, 200);
        // Never saved means every field is -1. The corner (-1, -1) lies on no area and -1 is out
        // of range for a size, so the start geometry stays.
        QTest::newRow("never saved") << two << WindowSettings{} << QRect(50, 60, 300, 200);
        // No special case covers never saved: -1 is used as a position when an area contains (-1,
        // -1).
        QTest::newRow("never saved, area over (-1,-1)") << QList<QRect>{QRect(-100, -100, 500, 500)} << WindowSettings{}
                                                        << QRect(-1, -1, 300, 200);
        // With no areas the position stays, but the in-range size is still taken.
        QTest::newRow("no screens") << QList<QRect>{} << WindowSettings{10, 20, 400, 300} << QRect(50, 60, 400, 300);

        // A size within the limits is no larger than the area holding the window's corner.
        const QList<QRect> small{QRect(0, 0, 640, 480)};
        // After the range check, the size is cut to the area holding the corner: 900 x 700 becomes
        // 640 x 480.
        QTest::newRow("larger than the area") << small << WindowSettings{10, 20, 900, 700} << QRect(20, 10, 640, 480);
        QTest::newRow("wider than the area only")
            << small << WindowSettings{10, 20, 700, 300} << QRect(20, 10, 640, 300);
        // 901 x 701 is out of range, so the start 300 x 200 applies, and it already fits the area.
        QTest::newRow("out of range and larger than the area")
            << small << WindowSettings{10, 20, 901, 701} << QRect(20, 10, 300, 200);
        QTest::newRow("larger than the second area, corner on it")
            << two << WindowSettings{-150, 1200, 900, 700} << QRect(1200, -150, 800, 600);
        // The saved corner lies on no area, so the start corner (50, 60) stays; it lies on the
        // second area, whose 800 x 600 caps the size.
        QTest::newRow("corner left on the second area")
            << QList<QRect>{QRect(2000, 0, 640, 480), QRect(0, 0, 800, 600)} << WindowSettings{5000, 5000, 900, 700}
            << QRect(50, 60, 800, 600);
        // Neither the saved corner nor (50, 60) lies on an area, so the first area's 640 x 480
        // caps the size.
        QTest::newRow("corner on no area, first area limits")
            << QList<QRect>{QRect(2000, 0, 640, 480), QRect(-1000, 0, 800, 600)} << WindowSettings{5000, 5000, 900, 700}
            << QRect(50, 60, 640, 480);
        // Cut to 90 x 70, the size is held at the window's own minimum, 100 x 80.
        QTest::newRow("area smaller than the minimum")
            << QList<QRect>{QRect(0, 0, 90, 70)} << WindowSettings{10, 20, 400, 300} << QRect(20, 10, 100, 80);
    }
    // Every row starts from the same window: minimum 100 x 80, maximum 900 x 700 and geometry (50,
    // 60) 300 x 200.
    void applyWindowSettings()
    {
        QFETCH(QList<QRect>, screens);
        QFETCH(WindowSettings, settings);
        QFETCH(QRect, expected);
        QWidget window;
        window.setMinimumSize(100, 80);
        window.setMaximumSize(900, 700);
        window.setGeometry(50, 60, 300, 200);
        Preferences::ApplyWindowSettings(settings, &window, screens);
        QCOMPARE(window.geometry(), expected);
    }

    void createWindowSettings()
    {
        QWidget window;
        window.setGeometry(30, 40, 500, 350);
        // The geometry's x 30 becomes Left and its y 40 becomes Top, giving {40, 30, 500, 350}.
        const WindowSettings saved = Preferences::CreateWindowSettings(&window);
        QCOMPARE(saved, (WindowSettings{40, 30, 500, 350}));

        QWidget other;
        other.setGeometry(0, 0, 200, 100);
        Preferences::ApplyWindowSettings(saved, &other, {QRect(0, 0, 1000, 800)});
        // Applying the saved settings to another window gives back the first window's geometry.
        QCOMPARE(other.geometry(), QRect(30, 40, 500, 350));
        // The overload over the computer's screens finds the offscreen screen.
        Preferences::ApplyWindowSettings(WindowSettings{5, 6, 210, 110}, &other);
        // Top 5 and Left 6 place the window at (6, 5).
        QCOMPARE(other.geometry(), QRect(6, 5, 210, 110));
    }
};

QTEST_MAIN(TestPreferences)
#include "tst_preferences.moc"
