// The file-type registrar over the in-memory hive, the program's own registration, and the
// desktop association that the Linux hive makes of it.
#include <QtTest>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <stdexcept>

#include "support/FaultyRegistryHive.h"
#include "support/FileSizeLimit.h"
#include "support/ScriptedDialogs.h"
#include "support/TestFiles.h"
#include "core/App.h"
#include "core/FileAssociation.h"
#include "platform/Registry.h"

namespace {

// Every key in a dump, the log and the expected maps is a full path under this root, and the root
// appears in a dump as a key of its own.
const QString kRoot = QStringLiteral("HKEY_CLASSES_ROOT");
// The ProgID the program's own registration is expected to write; the desktop tests expect file
// names and the MIME type built from its lowercase form.
const QString kProgId = QStringLiteral("Halvern.BrenikOSUpdater.1");

// An empty path gives the root itself, so key(".bsf") is "HKEY_CLASSES_ROOT\.bsf" and key("") is
// just "HKEY_CLASSES_ROOT".
QString key(const QString &path)
{
    return path.isEmpty() ? kRoot : kRoot + QLatin1Char('\\') + path;
}

// The keys of a hive with their default values ("-" when unset) and named values.
QMap<QString, QString> dump(const MemoryRegistryHive &hive)
{
    // A QMap sorts by key path, so two dumps compare equal whatever order the hive created its
    // keys in.
    QMap<QString, QString> out;
    for (auto it = hive.keys().constBegin(); it != hive.keys().constEnd(); ++it) {
        // An unset default prints as "-", while a default set to an empty string prints as
        // nothing, so the two cases stay apart.
        QString text = it->defaultValue ? *it->defaultValue : QStringLiteral("-");
        // Named values follow in their map's key order; a key with default "x" and value
        // ContentType=t becomes "x | ContentType=t".
        for (auto v = it->values.constBegin(); v != it->values.constEnd(); ++v)
            text += QStringLiteral(" | %1=%2").arg(v.key(), v.value());
        out.insert(it.key(), text);
    }
    return out;
}

// The registry after this system's registration.
QMap<QString, QString> systemKeys(const QString &command, const QString &icon = QString())
{
    // Keys mapped to "-" exist with no default value; the root and the shell keys are only
    // containers for the keys beneath them.
    QMap<QString, QString> keys{
        {kRoot, QStringLiteral("-")},
        {key(kProgId), QStringLiteral("Brenik OS Updater Settings")},
        {key(kProgId + QStringLiteral("\\CurVer")), kProgId},
        {key(kProgId + QStringLiteral("\\shell")), QStringLiteral("-")},
        {key(kProgId + QStringLiteral("\\shell\\open")), QStringLiteral("-")},
        {key(kProgId + QStringLiteral("\\shell\\open\\command")), command},
        {key(QStringLiteral(".bsf")), kProgId},
    };
    // The DefaultIcon key is expected only when the icon file was found beside the program.
    if (!icon.isEmpty())
        keys.insert(key(kProgId + QStringLiteral("\\DefaultIcon")), icon);
    return keys;
}

// A complete registration of Co.Prod.2.
void fill(FileAssociation &a, const QString &command = QStringLiteral("\"/bin/prod\" \"%1\""),
          const QString &extension = QStringLiteral(".ext"), const QString &mimeType = QString())
{
    // With company "Co", product "Prod" and version 2, this registration's ProgID is Co.Prod.2,
    // which tests such as otherErrorsPass address directly.
    a.CompanyName(QStringLiteral("Co"));
    a.ProductName(QStringLiteral("Prod"));
    a.FriendlyName(QStringLiteral("Friendly"));
    a.Version(2);
    a.AddVerb(QStringLiteral("open"), command);
    // The same string serves as both the extension's name and its long name, with no perceived
    // type.
    a.AddExtension(extension, extension, QString(), mimeType);
}

// Reads a desktop entry's Exec value as a launcher does: the string escapes first, then the
// quoting, then the field codes. "%f" comes back as the marker <file>. Fails on anything the
// rules leave undefined.
QStringList parseExec(const QString &value, QString *error)
{
    // First stage: undo the string escapes \\, \s, \n, \t and \r, so "a\sb" becomes "a b"; any
    // other escape or a backslash at the end fails.
    QString s;
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] != QLatin1Char('\\')) {
            s += value[i];
            continue;
        }
        if (++i >= value.size()) {
            *error = QStringLiteral("dangling backslash");
            return {};
        }
        const QChar c = value[i];
        if (c == QLatin1Char('\\')) s += QLatin1Char('\\');
        else if (c == QLatin1Char('s')) s += QLatin1Char(' ');
        else if (c == QLatin1Char('n')) s += QLatin1Char('\n');
        else if (c == QLatin1Char('t')) s += QLatin1Char('\t');
        else if (c == QLatin1Char('r')) s += QLatin1Char('\r');
        else { *error = QStringLiteral("bad string escape \\%1").arg(c); return {}; }
    }

    // Characters that may appear in an argument only inside double quotes; the space is handled
    // earlier in the loop as the separator, so it never reaches this check.
    const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    QStringList args;
    // Kept beside args so the third stage can tell a bare %f from one that was quoted.
    QList<bool> wasQuoted;
    QString current;
    // quotedArg stays true for the rest of an argument once any part of it was quoted, and a space
    // resets it.
    bool inQuotes = false, inArg = false, quotedArg = false;
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s[i];
        if (inQuotes) {
            // Inside quotes a backslash may only escape one of ", `, $ or \; anything else, or a
            // backslash at the end, fails.
            if (c == QLatin1Char('\\')) {
                if (++i >= s.size() || !QStringLiteral("\"`$\\").contains(s[i])) {
                    *error = QStringLiteral("bad quoted escape");
                    return {};
                }
                current += s[i];
            } else if (c == QLatin1Char('"')) {
                inQuotes = false;
            } else if (c == QLatin1Char('`') || c == QLatin1Char('$')) {
                *error = QStringLiteral("unescaped %1 in quotes").arg(c);
                return {};
            } else {
                current += c;
            }
        } else if (c == QLatin1Char('"')) {
            // An opening quote starts an argument even if nothing follows, so "" yields one empty
            // argument.
            inQuotes = inArg = quotedArg = true;
        } else if (c == QLatin1Char(' ')) {
            // A space ends the current argument; runs of spaces add no empty arguments because
            // inArg is already false.
            if (inArg) { args << current; wasQuoted << quotedArg; }
            current.clear();
            inArg = quotedArg = false;
        } else if (reserved.contains(c)) {
            *error = QStringLiteral("reserved %1 outside quotes").arg(c);
            return {};
        } else {
            current += c;
            inArg = true;
        }
    }
    // Reaching the end still inside quotes fails.
    if (inQuotes) { *error = QStringLiteral("unterminated quote"); return {}; }
    if (inArg) { args << current; wasQuoted << quotedArg; }

    QStringList out;
    for (qsizetype a = 0; a < args.size(); ++a) {
        const QString &arg = args[a];
        if (arg == QLatin1String("%f") && !wasQuoted[a]) {
            out << QStringLiteral("<file>");
            continue;
        }
        QString expanded;
        for (qsizetype i = 0; i < arg.size(); ++i) {
            if (arg[i] != QLatin1Char('%')) { expanded += arg[i]; continue; }
            if (i + 1 < arg.size() && arg[i + 1] == QLatin1Char('%')) { expanded += QLatin1Char('%'); ++i; continue; }
            *error = QStringLiteral("field code inside %1").arg(arg);
            return {};
        }
        out << expanded;
    }
    return out;
}

QString readAll(const QString &path)
{
    QFile f(path);
    // An unreadable or absent file yields "<missing>", so comparisons against expected contents
    // fail visibly instead of matching an empty string.
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QStringLiteral("<missing>");
}

QString desktopValue(const QString &entry, const QString &name)
{
    // Returns the text after "name=" on the first line that starts with it, untrimmed, or a null
    // string when no line matches.
    for (const QString &line : entry.split(QLatin1Char('\n'))) {
        if (line.startsWith(name + QLatin1Char('=')))
            return line.mid(name.size() + 1);
    }
    return QString();
}

} // namespace

// Each private slot is one test, run between init() and cleanup(); the _data slots supply rows to
// the slot of the same name.
class TestRegistry : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    // The registrar over the in-memory hive.
    void systemRegistration_data();
    void systemRegistration();
    void iconLookup_data();
    void iconLookup();
    void commandLineQuoting_data();
    void commandLineQuoting();
    void missingValuesWriteNothing_data();
    void missingValuesWriteNothing();
    void extensionsVerbsAndVersion();
    void accessErrors_data();
    void accessErrors();
    void otherErrorsPass();
    void failedRegistrationShowsNothing();

    // The desktop association on Linux.
    void desktopAssociation();
    void mimeAppsMerge_data();
    void mimeAppsMerge();
    void globsMerge_data();
    void globsMerge();
    void mimeAppsWrittenWhole();
    void desktopExecQuoting_data();
    void desktopExecQuoting();
    void desktopContentType();
    void desktopRefusals_data();
    void desktopRefusals();
    void desktopTools_data();
    void desktopTools();
    void desktopToolHangs();
    void desktopSeenByFileManagers_data();
    void desktopSeenByFileManagers();

private:
    // The process-wide App created in main(); tests swap its Registry and ExecutablePath functions
    // to steer AssociateFileType.
    App *app() { return App::instance(); }
    QString programIn(const QString &dir, const QString &name = QStringLiteral("BrenikOSUpdater"))
    {
        // The program is always placed in dir/bin, which is also where the icon folders are looked
        // for.
        return dir + QStringLiteral("/bin/") + name;
    }

    // The program's own hive, emptied, with its update tools looked for in `toolPaths` only
    // (empty: the PATH), and registered into by AssociateFileType.
    DesktopRegistryHive &programHive(const QStringList &toolPaths)
    {
        DesktopRegistryHive &hive = App::DesktopHive();
        // Emptied so keys left by an earlier test do not appear in this test's dump.
        hive.clear();
        hive.setToolSearchPaths(toolPaths);
        // Thirty seconds, in contrast to the half second desktopToolHangs sets on a hive of its
        // own.
        hive.setToolTimeout(30000);
        // Undoes the redirection to mHive that init() sets up for every test.
        app()->Registry = nullptr;
        return hive;
    }
    // This folder is never created, so tool lookups restricted to it find nothing.
    QString noTools() const { return mDir->path() + QStringLiteral("/no-tools"); }
    // The data and config homes live inside the per-test temporary folder; init() exports them as
    // XDG_DATA_HOME and XDG_CONFIG_HOME.
    QString dataHome() const { return mDir->path() + QStringLiteral("/data"); }
    QString configHome() const { return mDir->path() + QStringLiteral("/config"); }

    // Shared by all tests and reset in init(): it holds the keys, a log of every access, and the
    // faults to inject.
    FaultyRegistryHive mHive;
    // Created anew in init() and deleted in cleanup(), so each test's files vanish with it.
    QTemporaryDir *mDir = nullptr;
    // Records message boxes and dialogs; cleanup() fails the test if either list is not empty.
    ScriptedDialogs *mDialogs = nullptr;
};

void TestRegistry::init()
{
    mHive.clear();
    // Faults are cleared separately from the keys, so a fault set by one test cannot leak into the
    // next.
    mHive.clearFaults();
    mDir = new QTemporaryDir;
    QVERIFY(mDir->isValid());
    // The bin folder must exist before tests create icon folders, scripts or programs inside it.
    QVERIFY(QDir().mkpath(mDir->path() + QStringLiteral("/bin")));
    mDialogs = new ScriptedDialogs;
    // The lambda captures this and is replaced in every init(), so it never outlives the test
    // object.
    app()->Registry = [this] { return &mHive; };
    const QString program = programIn(mDir->path());
    // The registry tests need only the path; the file itself is created only where a launcher must
    // find it.
    app()->ExecutablePath = [program] { return program; };
    // Set per test because the temporary folder changes, so no desktop test writes into the real
    // user's homes.
    qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(configHome()));
}

void TestRegistry::cleanup()
{
    // This runs after every test, including those that call Register directly, so no path in this
    // suite may show a dialog.
    QVERIFY2(mDialogs->boxes.isEmpty() && mDialogs->dialogs.isEmpty(), "the registration showed a dialog");
    delete mDialogs;
    mDialogs = nullptr;
    delete mDir;
    mDir = nullptr;
}

void TestRegistry::systemRegistration_data()
{
    QTest::addColumn<bool>("withIcon");
    QTest::newRow("no icon") << false;
    QTest::newRow("icon beside the program") << true;
}

void TestRegistry::systemRegistration()
{
    QFETCH(bool, withIcon);
    const QString program = programIn(mDir->path());
    // The icon is looked for in "<program name> Libs/DocIcon0.ico" inside the program's folder.
    const QString icon = mDir->path() + QStringLiteral("/bin/BrenikOSUpdater Libs/DocIcon0.ico");
    if (withIcon) {
        QVERIFY(QDir().mkpath(QFileInfo(icon).path()));
        QFile f(icon);
        // An empty file is enough; the test relies only on the icon file existing.
        QVERIFY(f.open(QIODevice::WriteOnly));
    }

    // The result is reported for whoever investigates; nothing is shown.
    QTest::ignoreMessage(QtDebugMsg, qPrintable(program + QStringLiteral(" registered for .bsf")));
    // Uses the program path and registry set up in init().
    app()->AssociateFileType();

    // The program path and the placeholder are each quoted, giving "<program>" "%1".
    const QString command = QLatin1Char('"') + program + QStringLiteral("\" \"%1\"");
    // The dump must match exactly, so any extra key or value fails the test.
    QCOMPARE(dump(mHive), systemKeys(command, withIcon ? icon : QString()));
    // The extension key is written once for the name and once for the long name.
    QCOMPARE(mHive.log().filter(QStringLiteral("set HKEY_CLASSES_ROOT\\.bsf @=")).size(), 2);
    // The ProgID and its sub-keys come before the extension.
    QVERIFY(mHive.log().indexOf(QStringLiteral("set %1 @=%2").arg(key(kProgId + QStringLiteral("\\shell\\open\\command")), command))
            < mHive.log().indexOf(QStringLiteral("key HKEY_CLASSES_ROOT\\.bsf")));
}

void TestRegistry::iconLookup_data()
{
    QTest::addColumn<QString>("programName");
    // The folder, if given, is made under bin and an empty DocIcon0.ico is written into it.
    QTest::addColumn<QString>("iconFolder");   // created with DocIcon0.ico in it; empty: none
    QTest::addColumn<bool>("found");
    QTest::newRow("plain name") << "BrenikOSUpdater" << "BrenikOSUpdater Libs" << true;
    QTest::newRow(".exe removed") << "BrenikOSUpdater.exe" << "BrenikOSUpdater Libs" << true;
    QTest::newRow(".EXE removed, any case") << "BrenikOSUpdater.EXE" << "BrenikOSUpdater Libs" << true;
    // Only one trailing .exe is stripped, so a.exe.exe looks in "a.exe Libs".
    QTest::newRow("only the first .exe") << "a.exe.exe" << "a.exe Libs" << true;
    // A folder named after the full file name is not searched.
    QTest::newRow("folder keeps .exe: not found") << "BrenikOSUpdater.exe" << "BrenikOSUpdater.exe Libs" << false;
    QTest::newRow("folder without the icon") << "BrenikOSUpdater" << "" << false;
}

void TestRegistry::iconLookup()
{
    QFETCH(QString, programName);
    QFETCH(QString, iconFolder);
    QFETCH(bool, found);
    // The program file itself is not created; only its name affects the lookup.
    const QString program = programIn(mDir->path(), programName);
    app()->ExecutablePath = [program] { return program; };
    QString icon;
    if (!iconFolder.isEmpty()) {
        icon = mDir->path() + QStringLiteral("/bin/") + iconFolder + QStringLiteral("/DocIcon0.ico");
        QVERIFY(QDir().mkpath(QFileInfo(icon).path()));
        QFile f(icon);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    // A folder by the derived name always exists; alone, without the icon file, it finds nothing.
    QVERIFY(QDir().mkpath(mDir->path() + QStringLiteral("/bin/") + QFileInfo(program).completeBaseName()
                          + QStringLiteral(" Libs/empty")));

    app()->AssociateFileType();

    // Empty when no DefaultIcon key was written.
    const auto written = mHive.defaultValue(key(kProgId + QStringLiteral("\\DefaultIcon")));
    QCOMPARE(written.has_value(), found);
    if (found)
        QCOMPARE(*written, icon);
    // The extension is registered whether or not an icon was found.
    QCOMPARE(mHive.defaultValue(key(QStringLiteral(".bsf"))).value_or(QString()), kProgId);
}

void TestRegistry::commandLineQuoting_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("command");
    // Backslashes are written as they are unless they come before a quote or the end; each quote
    // becomes \".
    QTest::newRow("plain") << "/opt/brenik/bin/BrenikOSUpdater" << "\"/opt/brenik/bin/BrenikOSUpdater\" \"%1\"";
    QTest::newRow("blanks") << "/home/a b/Brenik OS/x" << "\"/home/a b/Brenik OS/x\" \"%1\"";
    QTest::newRow("backslash inside") << "/tmp/a\\b/x" << "\"/tmp/a\\b/x\" \"%1\"";
    // The %1 embedded in the path stays inside the first argument, because the quote before it is
    // escaped.
    QTest::newRow("quote") << "/tmp/a\" \"%1/x" << "\"/tmp/a\\\" \\\"%1/x\" \"%1\"";
    // The input a\"b has one backslash before a quote; that backslash is doubled and the quote
    // escaped, giving a\\\"b with three backslashes.
    QTest::newRow("backslash before quote") << "/tmp/a\\\"b" << "\"/tmp/a\\\\\\\"b\" \"%1\"";
    QTest::newRow("trailing backslash") << "/tmp/x\\" << "\"/tmp/x\\\\\" \"%1\"";
}

void TestRegistry::commandLineQuoting()
{
    QFETCH(QString, program);
    QFETCH(QString, command);
    app()->ExecutablePath = [program] { return program; };
    app()->AssociateFileType();
    QCOMPARE(mHive.defaultValue(key(kProgId + QStringLiteral("\\shell\\open\\command"))).value_or(QString()), command);
    // Read back, the command names the program as one argument and then the document.
    QCOMPARE(RegistryCommandLine::split(command), QStringList({program, QStringLiteral("%1")}));
}

void TestRegistry::missingValuesWriteNothing_data()
{
    QTest::addColumn<QString>("missing");
    QTest::newRow("company") << "company";
    QTest::newRow("product") << "product";
    QTest::newRow("version 0") << "version";
    QTest::newRow("extension") << "extension";
    QTest::newRow("verb") << "verb";
    QTest::newRow("friendly name") << "friendly";
}

// Each row leaves out one setting; Register must refuse before any write, so the log stays empty.
void TestRegistry::missingValuesWriteNothing()
{
    QFETCH(QString, missing);
    FileAssociation a(&mHive);
    a.CompanyName(missing == QLatin1String("company") ? QString() : QStringLiteral("Co"));
    a.ProductName(missing == QLatin1String("product") ? QString() : QStringLiteral("Prod"));
    a.FriendlyName(missing == QLatin1String("friendly") ? QString() : QStringLiteral("Friendly"));
    // Version 0 counts as missing, while extensionsVerbsAndVersion shows that -1 is accepted.
    a.Version(missing == QLatin1String("version") ? 0 : 1);
    if (missing != QLatin1String("verb"))
        a.AddVerb(QStringLiteral("open"), QStringLiteral("x"));
    if (missing != QLatin1String("extension"))
        a.AddExtension(QStringLiteral(".e"), QStringLiteral(".e"), QString(), QString());
    QVERIFY(!a.Register());
    QVERIFY(mHive.log().isEmpty());
}

void TestRegistry::extensionsVerbsAndVersion()
{
    FileAssociation a(&mHive);
    a.CompanyName(QStringLiteral("Co"));
    a.ProductName(QStringLiteral("Prod"));
    a.FriendlyName(QStringLiteral("Friendly"));
    a.Version(-1);
    a.AddVerb(QStringLiteral("open"), QStringLiteral("o %1"));
    a.AddVerb(QStringLiteral("print"), QStringLiteral("p %1"));
    // An extension without a leading dot is stored with one, and both the name and the long name
    // keys get the ProgID, ContentType and PerceivedType.
    a.AddExtension(QStringLiteral("bsf"), QStringLiteral("bsfile"), QStringLiteral("document"),
                   QStringLiteral("application/x-test"));
    // The getter returns -1 unchanged, and the ProgID below is built from it as Co.Prod.-1.
    QCOMPARE(a.Version(), -1);
    QVERIFY(a.Register());

    const QString id = QStringLiteral("Co.Prod.-1");
    const QString typed = id + QStringLiteral(" | ContentType=application/x-test | PerceivedType=document");
    const QMap<QString, QString> expected{
        {kRoot, QStringLiteral("-")},
        {key(id), QStringLiteral("Friendly")},
        {key(id + QStringLiteral("\\CurVer")), id},
        {key(id + QStringLiteral("\\shell")), QStringLiteral("-")},
        {key(id + QStringLiteral("\\shell\\open")), QStringLiteral("-")},
        {key(id + QStringLiteral("\\shell\\open\\command")), QStringLiteral("o %1")},
        {key(id + QStringLiteral("\\shell\\print")), QStringLiteral("-")},
        {key(id + QStringLiteral("\\shell\\print\\command")), QStringLiteral("p %1")},
        {key(QStringLiteral(".bsf")), typed},
        {key(QStringLiteral(".bsfile")), typed},
    };
    QCOMPARE(dump(mHive), expected);

    // Registered again, everything is written again over the same keys.
    const qsizetype firstRun = mHive.log().size();
    // The second run writes exactly what the first wrote, in the same order: the log doubles and
    // its second half equals its first.
    QVERIFY(a.Register());
    QCOMPARE(mHive.log().size(), 2 * firstRun);
    QCOMPARE(mHive.log().mid(firstRun), mHive.log().mid(0, firstRun));
    QCOMPARE(dump(mHive), expected);
}

void TestRegistry::accessErrors_data()
{
    // The key whose access fails; with faultValue null the key itself fails, otherwise only that
    // value on it.
    QTest::addColumn<QString>("faultKey");
    QTest::addColumn<QString>("faultValue");   // null: any access of the key
    QTest::addColumn<QString>("lastWrite");    // the last log entry; empty: nothing written
    QTest::addColumn<QStringList>("absent");

    // The .bsf key, which every row expects to be left unwritten.
    const QString ext = key(QStringLiteral(".bsf"));
    // Failing at the root means nothing is written at all, so the log stays empty.
    QTest::newRow("root") << kRoot << QString() << QString() << QStringList{kRoot};
    // The ProgID's default is the last write before CurVer fails, so the default is written first.
    QTest::newRow("CurVer") << key(kProgId + QStringLiteral("\\CurVer")) << QString()
                            << QStringLiteral("set %1 @=Friendly").arg(key(kProgId))
                            << QStringList{key(kProgId + QStringLiteral("\\CurVer")), key(kProgId + QStringLiteral("\\shell")), ext};
    // An empty but non-null value name selects the default value; the key is created ("key ...")
    // and writing its default then fails.
    QTest::newRow("ProgID default value") << key(kProgId) << QStringLiteral("") << QStringLiteral("key %1").arg(key(kProgId))
                                          << QStringList{key(kProgId + QStringLiteral("\\CurVer")), ext};
    // The first verb's command fails after its key is created, so the second verb and the
    // extensions are never reached.
    QTest::newRow("first verb's command") << key(kProgId + QStringLiteral("\\shell\\open\\command")) << QStringLiteral("")
                                          << QStringLiteral("key %1").arg(key(kProgId + QStringLiteral("\\shell\\open\\command")))
                                          << QStringList{key(kProgId + QStringLiteral("\\shell\\print")), ext};
    // The root is opened again before the extensions, and a failure on the first extension stops
    // the second.
    QTest::newRow("first extension: later records not written")
            << ext << QString() << QStringLiteral("open HKEY_CLASSES_ROOT")
            << QStringList{ext, key(QStringLiteral(".bsfile")), key(QStringLiteral(".two"))};
    // PerceivedType is written on the name key before ContentType, so that write is last, and the
    // long name and the second extension stay unwritten.
    QTest::newRow("ContentType on the name key") << ext << QStringLiteral("ContentType")
                                                 << QStringLiteral("set %1 PerceivedType=document").arg(ext)
                                                 << QStringList{key(QStringLiteral(".bsfile")), key(QStringLiteral(".two"))};
}

void TestRegistry::accessErrors()
{
    QFETCH(QString, faultKey);
    QFETCH(QString, faultValue);
    QFETCH(QString, lastWrite);
    QFETCH(QStringList, absent);
    // QString() rows are null and QStringLiteral("") rows are not, which is how the table tells a
    // key fault from a default-value fault.
    if (faultValue.isNull())
        mHive.failAtKey(faultKey);
    else
        mHive.failAtValue(faultKey, faultValue);

    FileAssociation a(&mHive);
    a.CompanyName(QStringLiteral("Halvern"));
    a.ProductName(QStringLiteral("BrenikOSUpdater"));
    a.FriendlyName(QStringLiteral("Friendly"));
    a.Version(1);
    a.AddVerb(QStringLiteral("open"), QStringLiteral("o"));
    a.AddVerb(QStringLiteral("print"), QStringLiteral("p"));
    a.AddExtension(QStringLiteral(".bsf"), QStringLiteral(".bsfile"), QStringLiteral("document"), QStringLiteral("t/x"));
    // A second extension lets the rows check that a failure on the first stops the rest.
    a.AddExtension(QStringLiteral(".two"), QStringLiteral(".two"), QString(), QString());

    QVERIFY(!a.Register());
    // An empty log maps to a null string, matching the rows that expect nothing written.
    QCOMPARE(mHive.log().isEmpty() ? QString() : mHive.log().constLast(), lastWrite);
    for (const QString &k : absent)
        QVERIFY2(!mHive.hasKey(k), qPrintable(k));
    // What was written before the failing step stays.
    if (faultKey != kRoot)
        QVERIFY(mHive.hasKey(key(kProgId)));
}

void TestRegistry::otherErrorsPass()
{
    // This fault is not an access denial; the ProgID Co.Prod.2 comes from fill().
    mHive.failAtKey(key(QStringLiteral("Co.Prod.2\\CurVer")), FaultyRegistryHive::FaultKind::OtherError);
    FileAssociation a(&mHive);
    fill(a);
    // Register lets such errors escape as std::logic_error instead of returning false.
    QVERIFY_THROWS_EXCEPTION(std::logic_error, a.Register());
}

void TestRegistry::failedRegistrationShowsNothing()
{
    // The denial on CurVer makes AssociateFileType's registration fail partway through.
    mHive.failAtKey(key(kProgId + QStringLiteral("\\CurVer")));
    // The failure and its reason are reported for whoever investigates, never shown.
    QTest::ignoreMessage(QtDebugMsg, qPrintable(QStringLiteral("Registry access denied: ") + key(kProgId + QStringLiteral("\\CurVer"))));
    // Both debug messages must be logged in this order; QTest fails if an expected message never
    // appears.
    QTest::ignoreMessage(QtDebugMsg, qPrintable(QStringLiteral("registration of %1 for .bsf failed").arg(programIn(mDir->path()))));
    app()->AssociateFileType();   // returns; cleanup() checks that no dialog was shown
    // The extension key is written after the ProgID, so the failure on CurVer keeps it out.
    QVERIFY(!mHive.hasKey(key(QStringLiteral(".bsf"))));
}

// ---------------------------------------------------------------------------------------

void TestRegistry::desktopAssociation()
{
    // Through the program's own hive, so the desktop entry carries the program's own name.
    DesktopRegistryHive &hive = programHive({noTools()});
    // Captured before registering so the comparison below checks the path the hive reports.
    const QString home = dataHome();
    const QString program = programIn(mDir->path());

    // With Registry cleared by programHive, AssociateFileType registers into the desktop hive.
    app()->AssociateFileType();

    // The hive's data and config homes follow the XDG variables set in init().
    QCOMPARE(DesktopRegistryHive::dataHome(), home);
    QCOMPARE(DesktopRegistryHive::configHome(), configHome());
    // The desktop hive keeps the same keys the in-memory hive would, here without an icon.
    QCOMPARE(dump(hive), systemKeys(QLatin1Char('"') + program + QStringLiteral("\" \"%1\"")));
    // The package file and the MIME type are named after the lowercase ProgID; the comment is the
    // friendly name, with one glob per extension.
    QCOMPARE(readAll(home + QStringLiteral("/mime/packages/halvern.brenikosupdater.1.xml")),
             QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                            "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
                            "  <mime-type type=\"application/x-halvern.brenikosupdater.1\">\n"
                            "    <comment>Brenik OS Updater Settings</comment>\n"
                            "    <glob pattern=\"*.bsf\"/>\n"
                            "  </mime-type>\n"
                            "</mime-info>\n"));
    // Exec quotes the program and passes the file as a bare %f; Name is the product's display name
    // rather than the friendly name.
    QCOMPARE(readAll(home + QStringLiteral("/applications/halvern.brenikosupdater.1.desktop")),
             QStringLiteral("[Desktop Entry]\n"
                            "Type=Application\n"
                            "Name=Brenik OS Updater\n"
                            "Exec=\"%1\" %f\n"
                            "MimeType=application/x-halvern.brenikosupdater.1;\n"
                            "NoDisplay=true\n").arg(program));
    // Without update-mime-database the globs are where readers without a MIME cache look.
    QCOMPARE(readAll(home + QStringLiteral("/mime/globs2")),
             QStringLiteral("50:application/x-halvern.brenikosupdater.1:*.bsf\n"));
    // Our desktop id goes into both groups, with the Default Applications group first.
    QCOMPARE(readAll(configHome() + QStringLiteral("/mimeapps.list")),
             QStringLiteral("[Default Applications]\n"
                            "application/x-halvern.brenikosupdater.1=halvern.brenikosupdater.1.desktop;\n"
                            "\n"
                            "[Added Associations]\n"
                            "application/x-halvern.brenikosupdater.1=halvern.brenikosupdater.1.desktop;\n"));
}

void TestRegistry::mimeAppsMerge_data()
{
    // The program's desktop id "our.desktop" made the first application for the type "a/x".
    QTest::addColumn<QByteArray>("before");
    // Expected bytes after making our.desktop the first application for a/x.
    QTest::addColumn<QByteArray>("after");
    // What an empty file becomes; rows below append it to what they keep.
    const QByteArray added = "[Default Applications]\na/x=our.desktop;\n\n[Added Associations]\na/x=our.desktop;\n";
    QTest::newRow("no file") << QByteArray() << added;
    // Our entry is put first in each group and every other line is kept byte for byte, including
    // spaces around "=" and a/x in a group of another name.
    QTest::newRow("other groups, types and comments kept")
            << QByteArray("# mine\n[Default Applications]\ntext/plain=editor.desktop;\na/x2=x.desktop;\n\n"
                          "[Added Associations]\nimage/png = viewer.desktop\n\n[Other]\na/x=y\n")
            << QByteArray("# mine\n[Default Applications]\na/x=our.desktop;\ntext/plain=editor.desktop;\na/x2=x.desktop;\n\n"
                          "[Added Associations]\na/x=our.desktop;\nimage/png = viewer.desktop\n\n[Other]\na/x=y\n");
    // A previous default stays, now behind ours.
    QTest::newRow("another default stays behind ours")
            << QByteArray("[Default Applications]\na/x=other.desktop;\n")
            << QByteArray("[Default Applications]\na/x=our.desktop;other.desktop;\n\n[Added Associations]\na/x=our.desktop;\n");
    // Every earlier our.desktop is dropped and one is put at the front; a missing Default
    // Applications group is appended after a blank line.
    QTest::newRow("moved to the front once")
            << QByteArray("[Added Associations]\na/x=a.desktop;our.desktop;b.desktop;our.desktop;\n")
            << QByteArray("[Added Associations]\na/x=our.desktop;a.desktop;b.desktop;\n\n[Default Applications]\na/x=our.desktop;\n");
    // When ours is already first in both groups nothing is rewritten, not even the missing
    // semicolon or final newline.
    QTest::newRow("already first: the bytes stay")
            << QByteArray("[Default Applications]\na/x = our.desktop\n[Added Associations]\na/x=our.desktop;x.desktop;")
            << QByteArray("[Default Applications]\na/x = our.desktop\n[Added Associations]\na/x=our.desktop;x.desktop;");
    // A removal of our id is dropped only for the types being registered; b/y keeps its removal.
    QTest::newRow("no longer removed")
            << QByteArray("[Removed Associations]\na/x=our.desktop;\nb/y=our.desktop;\n" + added)
            << QByteArray("[Removed Associations]\nb/y=our.desktop;\n" + added);
    // Other removed ids for the type stay, and only ours leaves the list.
    QTest::newRow("others stay removed")
            << QByteArray("[Removed Associations]\na/x=z.desktop;our.desktop;\n")
            << QByteArray("[Removed Associations]\na/x=z.desktop;\n\n" + added);
    // A group name that only starts with Default Applications is a different group, so the two
    // groups are appended.
    QTest::newRow("group names match whole")
            << QByteArray("[Default Applications Old]\na/x=x.desktop;")
            << QByteArray("[Default Applications Old]\na/x=x.desktop;\n\n" + added);
}

void TestRegistry::mimeAppsMerge()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    // The merge works on bytes alone: the old contents, our desktop id and the types to claim.
    QCOMPARE(DesktopRegistryHive::mergeMimeApps(before, QStringLiteral("our.desktop"), {QStringLiteral("a/x")}), after);
}

void TestRegistry::globsMerge_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");
    // An empty file gets just our line.
    QTest::newRow("no file") << QByteArray() << QByteArray("50:a/x:*.bsf\n");
    // Lines of our type are dropped, other lines and comments keep their order, and our lines are
    // appended at the end.
    QTest::newRow("others kept, ours replaced")
            << QByteArray("# note\n50:text/plain:*.txt\n50:a/x:*.old\n60:a/x2:*.q:cs\n")
            << QByteArray("# note\n50:text/plain:*.txt\n60:a/x2:*.q:cs\n50:a/x:*.bsf\n");
}

void TestRegistry::globsMerge()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    // The map pairs each type with its patterns.
    QCOMPARE(DesktopRegistryHive::mergeGlobs(before, {{QStringLiteral("a/x"), {QStringLiteral("*.bsf")}}}), after);
}

void TestRegistry::mimeAppsWrittenWhole()
{
    // A mimeapps.list that cannot be written completely stays as it was.
    QByteArray user = "[Default Applications]\n";
    // One hundred lines make this file larger than any other file the registration writes, so the
    // limit below can stop only the grown list.
    for (int i = 0; i < 100; ++i)
        user += "text/x-" + QByteArray::number(i) + "=editor.desktop;\n";
    const QString list = configHome() + QStringLiteral("/mimeapps.list");
    QVERIFY(QDir().mkpath(configHome()));
    QFile f(list);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(user);
    f.close();
    // A separate hive, not the program's, so App's state plays no part.
    DesktopRegistryHive hive(QStringLiteral("Brenik"));
    hive.setToolSearchPaths({noTools()});
    FileAssociation a(&hive);
    fill(a);
    {
        // The limit lasts only for this block, so the reads below are not affected.
        FileSizeLimit limit(rlim_t(user.size()));   // room for every other file, not for the grown list
        QVERIFY(!a.Register());
    }
    // The old contents must survive byte for byte.
    QCOMPARE(readAll(list).toUtf8(), user);
    // Hidden files are listed too, so a leftover temporary beside the list would also fail the
    // test.
    QCOMPARE(QDir(configHome()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("mimeapps.list")});
}

void TestRegistry::desktopExecQuoting_data()
{
    QTest::addColumn<QString>("program");
    // Each row puts characters into the program path that the Exec rules treat specially.
    QTest::newRow("blanks") << "/home/a b/Brenik OS Updater/bin/BrenikOSUpdater";
    QTest::newRow("double quote") << "/tmp/x\" \"%1/BrenikOSUpdater";
    QTest::newRow("command substitution") << "/tmp/$(touch pwned)/`id`/BrenikOSUpdater";
    QTest::newRow("backslashes") << "/tmp/a\\b\\\\c/BrenikOSUpdater\\";
    // Field codes and %% in the path must come back as literal text, not as placeholders.
    QTest::newRow("percent") << "/tmp/100%/%f %u %%/BrenikOSUpdater";
    QTest::newRow("shell operators") << "/tmp/a;b&c|d>e<f'g'(h)#i~/*?/BrenikOSUpdater";
    QTest::newRow("not ASCII") << QString::fromUtf8("/tmp/\xC3\xA9t\xC3\xA9 \xE2\x9C\x93/BrenikOSUpdater");
}

void TestRegistry::desktopExecQuoting()
{
    QFETCH(QString, program);
    // No update tools, so the registration only writes files.
    programHive({noTools()});
    app()->ExecutablePath = [program] { return program; };

    app()->AssociateFileType();

    const QString entry = readAll(dataHome() + QStringLiteral("/applications/halvern.brenikosupdater.1.desktop"));
    QString error;
    // parseExec reads the value the way a launcher would, so any escaping mistake shows up as an
    // error or a wrong argument.
    const QStringList argv = parseExec(desktopValue(entry, QStringLiteral("Exec")), &error);
    QVERIFY2(error.isEmpty(), qPrintable(error + QStringLiteral(": ") + entry));
    // The entry must name the exact program as one argument, followed by the file.
    QCOMPARE(argv, QStringList({program, QStringLiteral("<file>")}));
}

void TestRegistry::desktopContentType()
{
    // A MIME type given with the extension is the one the desktop maps the files to.
    const QString home = dataHome();
    // A hive of its own, writing into the XDG homes set in init().
    DesktopRegistryHive hive(QStringLiteral("Brenik"));
    hive.setToolSearchPaths({noTools()});
    FileAssociation a(&hive);
    a.CompanyName(QStringLiteral("Co"));
    a.ProductName(QStringLiteral("Prod"));
    // Characters that XML requires escaped; the package comment below shows them as entities.
    a.FriendlyName(QStringLiteral("Friendly <&>"));
    a.Version(1);
    a.AddVerb(QStringLiteral("open"), QStringLiteral("/bin/prod %1"));
    // An extension with a MIME type gets its own mime-type element holding both its name and long
    // name patterns; .two falls back to the ProgID's type.
    a.AddExtension(QStringLiteral("one"), QStringLiteral("uno"), QString(), QStringLiteral("application/x-given"));
    a.AddExtension(QStringLiteral(".two"), QStringLiteral(".two"), QString(), QString());
    QVERIFY(a.Register());

    const QString entry = readAll(home + QStringLiteral("/applications/co.prod.1.desktop"));
    // The ProgID's type is listed first, then the given types.
    QCOMPARE(desktopValue(entry, QStringLiteral("MimeType")), QStringLiteral("application/x-co.prod.1;application/x-given;"));
    // The %1 of the verb's command becomes %f, and the program is quoted.
    QCOMPARE(desktopValue(entry, QStringLiteral("Exec")), QStringLiteral("\"/bin/prod\" %f"));
    QCOMPARE(readAll(home + QStringLiteral("/mime/packages/co.prod.1.xml")),
             QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                            "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
                            "  <mime-type type=\"application/x-co.prod.1\">\n"
                            "    <comment>Friendly &lt;&amp;&gt;</comment>\n"
                            "    <glob pattern=\"*.two\"/>\n"
                            "  </mime-type>\n"
                            "  <mime-type type=\"application/x-given\">\n"
                            "    <glob pattern=\"*.one\"/>\n"
                            "    <glob pattern=\"*.uno\"/>\n"
                            "  </mime-type>\n"
                            "</mime-info>\n"));
    // The program is the default for both types.
    const QString list = readAll(configHome() + QStringLiteral("/mimeapps.list"));
    // Both types are checked, since the given type must also get our desktop id.
    QVERIFY2(list.contains(QStringLiteral("application/x-co.prod.1=co.prod.1.desktop;"))
                     && list.contains(QStringLiteral("application/x-given=co.prod.1.desktop;")),
             qPrintable(list));
}

void TestRegistry::desktopRefusals_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("extension");
    QTest::addColumn<QString>("mimeType");
    QTest::addColumn<bool>("blockDataHome");
    // Each row gives the desktop hive one value it must refuse.
    QTest::newRow("newline in the program path") << "\"/tmp/a\nb/x\" \"%1\"" << ".bsf" << "" << false;
    QTest::newRow("placeholder inside an argument") << "\"/bin/x\" --file=%1" << ".bsf" << "" << false;
    // The command's program is an empty quoted string.
    QTest::newRow("no program") << "\"\" \"%1\"" << ".bsf" << "" << false;
    QTest::newRow("glob characters in the extension") << "/bin/x %1" << ".b*" << "" << false;
    // The extension contains path separators and "..".
    QTest::newRow("path in the extension") << "/bin/x %1" << "./../x" << "" << false;
    QTest::newRow("bad MIME type") << "/bin/x %1" << ".bsf" << "text/<x>" << false;
    // The data home cannot be created at all.
    QTest::newRow("data home not writable") << "/bin/x %1" << ".bsf" << "" << true;
}

void TestRegistry::desktopRefusals()
{
    QFETCH(QString, command);
    QFETCH(QString, extension);
    QFETCH(QString, mimeType);
    QFETCH(bool, blockDataHome);
    const QString home = dataHome();
    if (blockDataHome) {
        // A plain file where the data-home folder should be makes creating folders under it fail.
        QFile blocker(home);   // a file where the folder should be
        QVERIFY(blocker.open(QIODevice::WriteOnly));
    }
    DesktopRegistryHive hive(QStringLiteral("Brenik"));
    hive.setToolSearchPaths({noTools()});
    FileAssociation a(&hive);
    fill(a, command, extension, mimeType);

    QVERIFY(!a.Register());
    // Without a MIME type the refusal comes before any desktop file is written; with one, the
    // partial files written for the extension's own type must not contain the refused type.
    if (mimeType.isEmpty()) {
        QVERIFY(!QFile::exists(home + QStringLiteral("/applications/co.prod.2.desktop")));
        QVERIFY(!QFile::exists(home + QStringLiteral("/mime/packages/co.prod.2.xml")));
    } else {
        // The extension's own type was written before the refused one; the refused one is nowhere.
        QVERIFY(!readAll(home + QStringLiteral("/applications/co.prod.2.desktop")).contains(mimeType));
        QVERIFY(!readAll(home + QStringLiteral("/mime/packages/co.prod.2.xml")).contains(QStringLiteral("text/")));
    }
    // The user's list never names our desktop id, or the refused type in the MIME rows.
    QVERIFY(!readAll(configHome() + QStringLiteral("/mimeapps.list"))
                     .contains(mimeType.isEmpty() ? QStringLiteral("co.prod.2") : mimeType));
}

void TestRegistry::desktopTools_data()
{
    // update-mime-database behaves as the script says; update-desktop-database succeeds. Three
    // registrations with nothing changed in between: twice on one hive, then on a fresh hive
    // (a later start of the program).
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<QList<bool>>("registered");
    // Counts are running totals after the first, second and third registration.
    QTest::addColumn<QList<int>>("mimeRuns");      // update-mime-database runs so far, after each
    QTest::addColumn<QList<int>>("desktopRuns");   // update-desktop-database runs so far, after each
    // Both tools run once; the repeat on the same hive runs nothing, and the fresh hive runs both
    // again.
    QTest::newRow("tool succeeds") << QByteArray("exit 0") << QList<bool>{true, true, true}
                                   << QList<int>{1, 1, 2} << QList<int>{1, 1, 2};
    // The script fails only on its first run, using a marker file beside itself; the desktop tool
    // is not run after a failed MIME update but follows the successful retry.
    QTest::newRow("tool fails once") << QByteArray("[ -e \"$0.ran\" ] && exit 0\ntouch \"$0.ran\"\nexit 3")
                                     << QList<bool>{false, true, true} << QList<int>{1, 2, 3} << QList<int>{0, 1, 2};
    // The MIME tool runs again each time because it never succeeded; the desktop tool never runs.
    QTest::newRow("tool fails") << QByteArray("exit 3") << QList<bool>{false, false, false}
                                << QList<int>{1, 2, 3} << QList<int>{0, 0, 0};
    // A tool killed by a signal counts as a failure, just like a non-zero exit.
    QTest::newRow("tool crashes") << QByteArray("kill -SEGV $$") << QList<bool>{false, false, false}
                                  << QList<int>{1, 2, 3} << QList<int>{0, 0, 0};
}

void TestRegistry::desktopTools()
{
    QFETCH(QByteArray, script);
    QFETCH(QList<bool>, registered);
    QFETCH(QList<int>, mimeRuns);
    QFETCH(QList<int>, desktopRuns);
    const QString home = dataHome();
    const QString tools = mDir->path() + QStringLiteral("/tools");
    const QString calls = mDir->path() + QStringLiteral("/calls");
    QVERIFY(QDir().mkpath(tools));
    // Prepended to each script, this appends "tool-name arguments" to the calls file, so a run is
    // counted even when the script then fails.
    const QByteArray record = "printf '%s %s\\n' \"$(basename \"$0\")\" \"$*\" >> '" + QFile::encodeName(calls) + "'\n";
    QVERIFY(TestFiles::MakeScript(tools + QStringLiteral("/update-mime-database"), record + script));
    QVERIFY(TestFiles::MakeScript(tools + QStringLiteral("/update-desktop-database"), record + "exit 0"));
    // Counts the lines that begin with the tool's name followed by a space.
    const auto runs = [&calls](const QString &tool) {
        return int(readAll(calls).split(QLatin1Char('\n')).filter(QRegularExpression(QLatin1Char('^') + tool + QLatin1Char(' '))).size());
    };

    // The first two registrations share this hive; later is a fresh one with the same homes,
    // standing in for a new start of the program.
    DesktopRegistryHive &hive = programHive({tools});
    DesktopRegistryHive later(QStringLiteral("Brenik"));
    later.setToolSearchPaths({tools});
    for (int i = 0; i < 3; ++i) {
        FileAssociation a(i < 2 ? &hive : &later);
        fill(a);
        // Each registration's result and the running totals are checked right after it.
        QCOMPARE(a.Register(), registered.at(i));
        QCOMPARE(runs(QStringLiteral("update-mime-database")), mimeRuns.at(i));
        QCOMPARE(runs(QStringLiteral("update-desktop-database")), desktopRuns.at(i));
    }
    // Each run was given its own folder.
    QVERIFY(readAll(calls).startsWith(QStringLiteral("update-mime-database %1/mime\n").arg(home)));
}

void TestRegistry::desktopToolHangs()
{
    // A tool that never ends is stopped and the registration fails.
    const QString tools = mDir->path() + QStringLiteral("/tools");
    QVERIFY(QDir().mkpath(tools));
    // exec replaces the shell with sleep, so the timeout must stop sleep itself.
    QVERIFY(TestFiles::MakeScript(tools + QStringLiteral("/update-mime-database"), "exec sleep 60"));
    DesktopRegistryHive hive(QStringLiteral("Brenik"));
    hive.setToolSearchPaths({tools});
    // Half a second, far less than the sleep, so the test ends soon after the timeout.
    hive.setToolTimeout(500);
    FileAssociation a(&hive);
    fill(a);
    // Register must return false once the tool is stopped.
    QVERIFY(!a.Register());
}

void TestRegistry::desktopSeenByFileManagers_data()
{
    // The listed tools are linked into a folder of their own; any tool not listed is absent to the
    // program.
    QTest::addColumn<QStringList>("tools");   // update tools the program finds
    QTest::addColumn<bool>("systemMimeDatabase");
    QTest::newRow("both update tools") << QStringList{QStringLiteral("update-mime-database"), QStringLiteral("update-desktop-database")} << true;
    QTest::newRow("no update-desktop-database") << QStringList{QStringLiteral("update-mime-database")} << true;
    // Without update-mime-database a machine has no shared MIME database of its own either.
    QTest::newRow("no update tools") << QStringList() << false;
}

void TestRegistry::desktopSeenByFileManagers()
{
    QFETCH(QStringList, tools);
    QFETCH(bool, systemMimeDatabase);
    // The checks below ask gio how the desktop sees the type, so the test cannot run without it.
    if (QStandardPaths::findExecutable(QStringLiteral("gio")).isEmpty())
        QSKIP("gio is not installed");
    const QString toolDir = mDir->path() + QStringLiteral("/tools");
    QVERIFY(QDir().mkpath(toolDir));
    for (const QString &tool : tools) {
        const QString found = QStandardPaths::findExecutable(tool);
        // A listed tool missing from this machine skips the row instead of failing it.
        if (found.isEmpty())
            QSKIP(qPrintable(tool + QStringLiteral(" is not installed")));
        // Symlinks let the real tools run while the search path sees only the listed ones.
        QVERIFY(QFile::link(found, toolDir + QLatin1Char('/') + tool));
    }
    const QString type = QStringLiteral("application/x-halvern.brenikosupdater.1");
    const QString ours = QStringLiteral("halvern.brenikosupdater.1.desktop");
    // Launchers offer only programs that exist.
    QVERIFY(TestFiles::MakeScript(programIn(mDir->path()), "exit 0"));
    // The user had chosen another program for the type, and has settings of other types.
    QVERIFY(TestFiles::MakeScript(mDir->path() + QStringLiteral("/other"), "exit 0"));
    QVERIFY(QDir().mkpath(dataHome() + QStringLiteral("/applications")));
    // other.desktop claims the same type and exists as a program, so ours must win against a real
    // rival.
    QFile other(dataHome() + QStringLiteral("/applications/other.desktop"));
    QVERIFY(other.open(QIODevice::WriteOnly));
    other.write("[Desktop Entry]\nType=Application\nName=Other\nExec=" + QFile::encodeName(mDir->path()) + "/other %f\n"
                "MimeType=" + type.toUtf8() + ";\nNoDisplay=true\n");
    other.close();
    QVERIFY(QDir().mkpath(configHome()));
    QFile list(configHome() + QStringLiteral("/mimeapps.list"));
    QVERIFY(list.open(QIODevice::WriteOnly));
    // other.desktop is the current default for our type, and text/x-mine is an unrelated setting
    // that must survive.
    list.write("[Default Applications]\n" + type.toUtf8() + "=other.desktop;\ntext/x-mine=other.desktop;\n");
    list.close();

    programHive({toolDir});
    // Runs the real tools found in toolDir.
    app()->AssociateFileType();
    // The registration succeeded whichever tools were present.
    QVERIFY(App::DesktopHive().hasKey(key(QStringLiteral(".bsf"))));
    // The databases were rebuilt by the tools that exist.
    QCOMPARE(QFile::exists(dataHome() + QStringLiteral("/mime/mime.cache")), tools.contains(QStringLiteral("update-mime-database")));
    // mimeinfo.cache exists only when update-desktop-database ran.
    QCOMPARE(QFile::exists(dataHome() + QStringLiteral("/applications/mimeinfo.cache")),
             tools.contains(QStringLiteral("update-desktop-database")));
    // The merge left the unrelated default in place.
    QVERIFY(readAll(configHome() + QStringLiteral("/mimeapps.list")).contains(QStringLiteral("text/x-mine=other.desktop;\n")));

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_DATA_HOME"), dataHome());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome());
    // gio reads the same homes, and LC_ALL=C keeps its output in the untranslated text matched
    // below.
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    if (!systemMimeDatabase) {
        QVERIFY(QDir().mkpath(mDir->path() + QStringLiteral("/system")));
        // An empty folder as the only system data folder hides any system MIME database, so gio
        // must rely on what the registration wrote in the data home.
        env.insert(QStringLiteral("XDG_DATA_DIRS"), mDir->path() + QStringLiteral("/system"));
    }
    const auto gio = [&env](const QStringList &arguments) {
        QProcess process;
        process.setProcessEnvironment(env);
        process.start(QStringLiteral("gio"), arguments);
        // Waits up to 60 seconds; only standard output is returned, and a failed start gives an
        // empty string.
        process.waitForFinished(60000);
        return QString::fromUtf8(process.readAllStandardOutput());
    };

    // The file manager's default and list of applications for the type.
    const QStringList mime = gio({QStringLiteral("mime"), type}).split(QLatin1Char('\n'));
    // The first line must name ours as the default, which means it displaced other.desktop.
    QVERIFY2(mime.value(0).startsWith(QStringLiteral("Default application for"))
                     && mime.value(0).endsWith(QStringLiteral(": ") + ours),
             qPrintable(mime.join(QLatin1Char('\n'))));
    // gio lists registered applications one per line, indented with a tab.
    QVERIFY2(mime.contains(QStringLiteral("Registered applications:")) && mime.contains(QLatin1Char('\t') + ours),
             qPrintable(mime.join(QLatin1Char('\n'))));

    // A .bsf file is of our type.
    const QString file = mDir->path() + QStringLiteral("/image.bsf");
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // The content is meaningless bytes, so the test expects the .bsf extension to decide the type.
    f.write(QByteArray(64, '\x01'));
    f.close();
    // Asks only for the content-type attribute.
    const QString info = gio({QStringLiteral("info"), QStringLiteral("-a"), QStringLiteral("standard::content-type"), file});
    QVERIFY2(info.contains(QStringLiteral("standard::content-type: ") + type), qPrintable(info));
}

int main(int argc, char **argv)
{
    // Created before the tests so App::instance() and App::DesktopHive() are valid in every slot.
    App app(argc, argv);
    // Enables the debug messages the ignoreMessage expectations wait for; without them those tests
    // would fail.
    QLoggingCategory::setFilterRules(QStringLiteral("brenik.association*.debug=true"));
    TestRegistry test;
    // Passes the command line on, so single tests or rows can be chosen when running.
    return QTest::qExec(&test, argc, argv);
}

#include "tst_registry.moc"
