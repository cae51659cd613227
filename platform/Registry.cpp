/*
 * Implements the registry declared in Registry.h. A RegistryKey is just a hive pointer plus a
 * path, and it forwards each change to its hive's protected virtuals. MemoryRegistryHive keeps
 * every key in one map keyed by path text, and it requires a key's parent to exist before the key
 * can be added. DesktopRegistryHive runs sync after each value it stores: sync gathers the
 * complete file-type registrations, writes a MIME package, a desktop entry and mimeapps.list, and
 * then runs the update tools. Every failure goes through fail, so callers see only
 * RegistryAccessError.
 */
#include "platform/Registry.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QXmlStreamWriter>

#include "platform/FileReplace.h"

namespace {

// sync reads only keys whose path text starts with this root's name followed by a backslash.
const QString kClassesRoot = QStringLiteral("HKEY_CLASSES_ROOT");

// This is the single point where errors are thrown, so each failure in this file reaches the
// registrar as the one exception type it catches.
[[noreturn]] void fail(const QString &message)
{
    throw RegistryAccessError(message);
}

// Checks for C0 control characters and DEL, so that a text such as "a\nb" is refused before it can
// start a new line in a line-based desktop or key file.
bool hasControlCharacter(const QString &text)
{
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return true;
    }
    return false;
}

// A value of type string in a desktop entry: a backslash is written doubled. Control
// characters are refused before this is called.
QString desktopString(const QString &text)
{
    // For example, the text C:\x becomes C:\\x, which a reader of the desktop entry turns back
    // into one backslash.
    QString out = text;
    out.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    return out;
}

// One argument of a desktop entry's Exec key, quoted so that no character in it can split it
// or be expanded: inside double quotes, " ` $ and \ take a backslash, and a literal % is %%.
QString execArgument(const QString &argument)
{
    // For example, say "hi" 50% becomes "say \"hi\" 50%%", with the whole argument kept inside the
    // outer quotes.
    QString quoted;
    quoted.reserve(argument.size() + 2);
    quoted += QLatin1Char('"');
    for (const QChar c : argument) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        if (c == QLatin1Char('%'))
            quoted += QLatin1Char('%');
        quoted += c;
    }
    quoted += QLatin1Char('"');
    return quoted;
}

// A file name made from a ProgID: lower case, nothing but letters, digits, '.', '-' and '_'.
QString idFromProgId(const QString &progId)
{
    // For example, "My App.Doc1" becomes "my-app.doc1". An empty result, or one that starts with
    // '.', is prefixed with 'x', so the file name is never empty or hidden.
    QString id;
    for (const QChar c : progId.toLower()) {
        const bool plain = (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
                || (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
                || c == QLatin1Char('.') || c == QLatin1Char('-') || c == QLatin1Char('_');
        id += plain ? c : QLatin1Char('-');
    }
    if (id.isEmpty() || id.startsWith(QLatin1Char('.')))
        id.prepend(QLatin1Char('x'));
    return id;
}

bool isMimeType(const QString &type)
{
    // Both the type and the subtype must start with a letter or digit, followed by at most 126
    // characters from the listed set, joined by a single '/'.
    static const QRegularExpression re(QStringLiteral(
            "^[A-Za-z0-9][A-Za-z0-9!#$&^_.+-]{0,126}/[A-Za-z0-9][A-Za-z0-9!#$&^_.+-]{0,126}$"));
    return re.match(type).hasMatch();
}

// An extension key's name made into a glob; refused when it holds anything a glob or a
// file name would read as special.
QString globForExtension(const QString &extension)
{
    // The name must start with '.' and have at least one more character that is not a slash,
    // backslash, wildcard, bracket or white space. For example, ".txt" gives "*.txt", while "."
    // and ".a*b" are refused.
    static const QRegularExpression re(QStringLiteral("^\\.[^/\\\\*?\\[\\]\\s]+$"));
    if (!re.match(extension).hasMatch() || hasControlCharacter(extension))
        fail(QStringLiteral("Extension cannot be registered: %1").arg(extension));
    return QLatin1Char('*') + extension;
}

// Writes `contents` in place of the file at `path` in one step (see ReplaceFileContents).
// Nothing is written when the file already holds them. True when written.
bool writeFileIfChanged(const QString &path, const QByteArray &contents)
{
    // When the file is missing or cannot be opened, the code falls through to the write. Equal
    // contents are left untouched, so the changed flags in sync stay false and no database is
    // rebuilt.
    QFile existing(path);
    if (existing.open(QIODevice::ReadOnly) && existing.readAll() == contents)
        return false;
    existing.close();
    QString error;
    if (!ReplaceFileContents(path, contents, &error))
        fail(QStringLiteral("Cannot write %1: %2").arg(path, error));
    return true;
}

// A file that others write too: empty when absent; one that exists but cannot be read is a
// failure, so that it is never replaced by a file without its lines.
QByteArray readShared(const QString &path)
{
    // A missing file counts as empty, so the first registration creates the file.
    QFile file(path);
    if (!file.exists())
        return QByteArray();
    if (!file.open(QIODevice::ReadOnly))
        fail(QStringLiteral("Cannot read %1: %2").arg(path, file.errorString()));
    const QByteArray contents = file.readAll();
    // The error is checked after readAll because a read can fail partway and return only part of
    // the lines.
    if (file.error() != QFileDevice::NoError)
        fail(QStringLiteral("Cannot read %1: %2").arg(path, file.errorString()));
    return contents;
}

// Lines of a desktop key file (mimeapps.list): "[Group]" headers and "key=value" entries.
bool groupHeader(const QString &line, QString *name)
{
    // For example, "  [Default Applications] " gives the name "Default Applications".
    const QString t = line.trimmed();
    if (!t.startsWith(QLatin1Char('[')) || !t.endsWith(QLatin1Char(']')))
        return false;
    *name = t.mid(1, t.size() - 2);
    return true;
}

QString entryKey(const QString &line)
{
    const QString t = line.trimmed();
    const qsizetype eq = t.indexOf(QLatin1Char('='));
    // Comment lines, and lines with no key (no '=', or '=' first), give an empty key, so they
    // never match a MIME type.
    if (t.startsWith(QLatin1Char('#')) || eq <= 0)
        return QString();
    return t.left(eq).trimmed();
}

QStringList entryIds(const QString &line)
{
    QStringList ids;
    // The value is everything after the first '='. For example, "text/x-a=a.desktop;;b.desktop;"
    // gives [a.desktop, b.desktop], with empty ids dropped.
    const QString value = line.mid(line.indexOf(QLatin1Char('=')) + 1);
    for (const QString &id : value.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        if (!id.trimmed().isEmpty())
            ids << id.trimmed();
    }
    return ids;
}

// Applies `edit` to the desktop ids of every `type` entry in every group named `group`; an
// entry left without ids is dropped, one left as it was keeps its exact line. Returns whether
// the group holds such an entry.
template <typename Edit>
bool editEntries(QStringList &lines, const QString &group, const QString &type, bool *changed, Edit edit)
{
    // Lines before the first header belong to no group, because current starts out empty.
    bool found = false;
    QString current;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QString name;
        if (groupHeader(lines.at(i), &name)) {
            current = name;
            continue;
        }
        if (current != group || entryKey(lines.at(i)) != type)
            continue;
        found = true;
        const QStringList before = entryIds(lines.at(i));
        QStringList ids = before;
        edit(ids);
        // An entry the edit leaves as it was keeps its exact text, including its spacing.
        if (ids == before)
            continue;
        *changed = true;
        if (ids.isEmpty())
            lines.removeAt(i--);
        else
            lines[i] = type + QLatin1Char('=') + ids.join(QLatin1Char(';')) + QLatin1Char(';');
    }
    return found;
}

// Puts `id` first in the `type` entry of `group`, adding the entry (and the group) when missing.
void putFirst(QStringList &lines, const QString &group, const QString &type, const QString &id, bool *changed)
{
    // Duplicates are removed before the prepend. For example, [b, a, c] with id a becomes [a, b,
    // c].
    const auto first = [&id](QStringList &ids) {
        ids.removeAll(id);
        ids.prepend(id);
    };
    // An existing entry counts as found even when the edit left it unchanged, so a second entry
    // for the same type is never added.
    if (editEntries(lines, group, type, changed, first))
        return;
    *changed = true;
    const QString entry = type + QLatin1Char('=') + id + QLatin1Char(';');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QString name;
        if (groupHeader(lines.at(i), &name) && name == group) {
            // The new entry goes directly under the first header of the group.
            lines.insert(i + 1, entry);
            return;
        }
    }
    // A blank line separates the new group from earlier text, unless the file is empty or already
    // ends with a blank line.
    if (!lines.isEmpty() && !lines.constLast().trimmed().isEmpty())
        lines << QString();
    lines << QLatin1Char('[') + group + QLatin1Char(']') << entry;
}

} // namespace

// ---------------------------------------------------------------------------------------

RegistryAccessError::RegistryAccessError(const QString &message)
    : std::runtime_error(message.toStdString())
{
}

// Backslashes are counted and written only when the next character shows what they mean. For
// example, a\" becomes "a\\\"", which split turns back into a\".
QString RegistryCommandLine::quote(const QString &argument)
{
    QString out;
    out += QLatin1Char('"');
    int backslashes = 0;
    for (const QChar c : argument) {
        if (c == QLatin1Char('\\')) {
            ++backslashes;
            continue;
        }
        if (c == QLatin1Char('"')) {
            // A run of n backslashes before a quote becomes 2n+1: the first 2n stand for the n
            // backslashes and the last one escapes the quote.
            out += QString(backslashes * 2 + 1, QLatin1Char('\\'));
        } else {
            // Backslashes that do not come before a quote keep their meaning and are copied as
            // they are.
            out += QString(backslashes, QLatin1Char('\\'));
        }
        backslashes = 0;
        out += c;
    }
    // Backslashes before the closing quote are doubled so they do not escape it.
    out += QString(backslashes * 2, QLatin1Char('\\'));
    out += QLatin1Char('"');
    return out;
}

// For example, prog "a b" c\"d gives [prog, a b, c"d]. Quotes can open and close inside an
// argument without ending it.
QStringList RegistryCommandLine::split(const QString &commandLine)
{
    QStringList arguments;
    QString current;
    bool inArgument = false;
    bool quoted = false;
    int backslashes = 0;
    for (const QChar c : commandLine) {
        if (c == QLatin1Char('\\')) {
            ++backslashes;
            inArgument = true;
            continue;
        }
        if (c == QLatin1Char('"')) {
            // A run of 2n backslashes before a quote gives n backslashes, and the quote toggles
            // quoting. A run of 2n+1 gives n backslashes and a literal quote.
            current += QString(backslashes / 2, QLatin1Char('\\'));
            if (backslashes % 2)
                current += c;
            else
                quoted = !quoted;
            backslashes = 0;
            inArgument = true;
            continue;
        }
        // Backslashes not followed by a quote are taken literally.
        current += QString(backslashes, QLatin1Char('\\'));
        backslashes = 0;
        // Only space and tab outside quotes separate arguments. A run of blanks adds nothing more,
        // because inArgument is already false.
        if ((c == QLatin1Char(' ') || c == QLatin1Char('\t')) && !quoted) {
            if (inArgument)
                arguments << current;
            current.clear();
            inArgument = false;
            continue;
        }
        current += c;
        inArgument = true;
    }
    // Trailing backslashes are flushed here, and a lone "" still yields an empty argument because
    // the quote set inArgument.
    current += QString(backslashes, QLatin1Char('\\'));
    if (inArgument)
        arguments << current;
    return arguments;
}

// ---------------------------------------------------------------------------------------

RegistryKey RegistryKey::AddFolder(const QString &name) const
{
    // A default-constructed key has no hive, so using it throws instead of dereferencing null.
    if (!mHive)
        fail(QStringLiteral("No registry key"));
    // The hive's addKey requires the parent path to exist already, so folders are added one level
    // at a time.
    const QStringList sub = mPath + QStringList{name};
    mHive->addKey(sub);
    return RegistryKey(mHive, sub);
}

void RegistryKey::SetDefaultValue(const QString &value) const
{
    // An empty value name is how setValue selects the default value.
    SetValue(QString(), value);
}

void RegistryKey::SetValue(const QString &name, const QString &value) const
{
    if (!mHive)
        fail(QStringLiteral("No registry key"));
    mHive->setValue(mPath, name, value);
}

RegistryHive::~RegistryHive() = default;

RegistryKey RegistryHive::OpenRoot(const QString &rootName, bool create)
{
    // If openRoot throws, no key is returned. Otherwise the key's path is just the root name.
    openRoot(rootName, create);
    return RegistryKey(this, QStringList{rootName});
}

QString RegistryHive::pathText(const QStringList &path)
{
    // For example, {HKEY_CLASSES_ROOT, .bsf} becomes "HKEY_CLASSES_ROOT\.bsf".
    return path.join(QLatin1Char('\\'));
}

// ---------------------------------------------------------------------------------------

std::optional<QString> MemoryRegistryHive::defaultValue(const QString &pathText) const
{
    // This is unset both when the key is absent and when the key exists but its default value was
    // never written.
    const auto it = mKeys.constFind(pathText);
    if (it == mKeys.constEnd())
        return std::nullopt;
    return it->defaultValue;
}

std::optional<QString> MemoryRegistryHive::value(const QString &pathText, const QString &name) const
{
    const auto it = mKeys.constFind(pathText);
    // The contains check keeps a missing value apart from a value that was set to an empty text.
    if (it == mKeys.constEnd() || !it->values.contains(name))
        return std::nullopt;
    return it->values.value(name);
}

void MemoryRegistryHive::clear()
{
    mKeys.clear();
}

void MemoryRegistryHive::openRoot(const QString &rootName, bool create)
{
    // An existing root opens whether or not create is set. The flag matters only when the root is
    // absent.
    if (!mKeys.contains(rootName)) {
        if (!create)
            fail(QStringLiteral("No such root: %1").arg(rootName));
        mKeys.insert(rootName, Key{});
    }
}

void MemoryRegistryHive::addKey(const QStringList &path)
{
    const QString text = pathText(path);
    // A path here always has at least the root and one name, because it comes from AddFolder on a
    // key that already exists.
    const QString &name = path.constLast();
    // Key names are never empty and never hold the path separator.
    if (name.isEmpty() || name.contains(QLatin1Char('\\')))
        fail(QStringLiteral("Invalid key name: %1").arg(name));
    // The parent must already be in the map, whether it is a root opened with openRoot or a key
    // added earlier.
    if (!mKeys.contains(pathText(path.mid(0, path.size() - 1))))
        fail(QStringLiteral("No such key: %1").arg(pathText(path.mid(0, path.size() - 1))));
    // Adding a key that already exists keeps its values.
    if (!mKeys.contains(text))
        mKeys.insert(text, Key{});
}

void MemoryRegistryHive::setValue(const QStringList &path, const QString &name, const QString &value)
{
    const QString text = pathText(path);
    auto it = mKeys.find(text);
    if (it == mKeys.end())
        fail(QStringLiteral("No such key: %1").arg(text));
    // As in RegistryKey, an empty name stands for the default value.
    if (name.isEmpty())
        it->defaultValue = value;
    else
        it->values.insert(name, value);
}

// ---------------------------------------------------------------------------------------

DesktopRegistryHive::DesktopRegistryHive(const QString &applicationName)
    : mApplicationName(applicationName)
{
}

void DesktopRegistryHive::clear()
{
    // Resetting both flags makes the next sync run both update tools again.
    MemoryRegistryHive::clear();
    mMimeDatabaseCurrent = false;
    mDesktopDatabaseCurrent = false;
}

QString DesktopRegistryHive::dataHome()
{
    // This can be empty when no location is known; sync treats that as a failure.
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

QString DesktopRegistryHive::configHome()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
}

// For example, "/usr/bin/app" -o "%1" gives "/usr/bin/app" "-o" %f. A "%1" in the first position
// is quoted rather than replaced.
QString DesktopRegistryHive::execFromCommandLine(const QString &commandLine)
{
    // A newline here would end the Exec line and start a new key in the desktop entry.
    if (hasControlCharacter(commandLine))
        fail(QStringLiteral("Command line holds a control character"));
    const QStringList arguments = RegistryCommandLine::split(commandLine);
    // An empty first argument, for example from a command line of just "", leaves no program to
    // run.
    if (arguments.isEmpty() || arguments.constFirst().isEmpty())
        fail(QStringLiteral("Command line names no program"));
    QStringList exec;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        if (i > 0 && argument == QLatin1String("%1")) {
            exec << QStringLiteral("%f");
            continue;
        }
        // A document placeholder inside a longer argument has no equal in an Exec key.
        if (argument.contains(QLatin1String("%1")) && i > 0)
            fail(QStringLiteral("Command line argument cannot be expressed: %1").arg(argument));
        exec << execArgument(argument);
    }
    // Backslashes added by execArgument are doubled once more, because a desktop entry string is
    // unescaped before its Exec quoting is read.
    return desktopString(exec.join(QLatin1Char(' ')));
}

void DesktopRegistryHive::setValue(const QStringList &path, const QString &name, const QString &value)
{
    // The value is stored first, so a refused key never triggers a sync. Because registrations
    // that are not yet complete are skipped, the order in which the registrar writes its keys does
    // not matter.
    MemoryRegistryHive::setValue(path, name, value);
    sync();
}

void DesktopRegistryHive::sync()
{
    struct Association {
        QString friendlyName;
        QString exec;
        // MIME type -> globs, in the order the extension keys sort.
        QMap<QString, QStringList> globs;
    };
    QMap<QString, Association> associations;   // by ProgID

    const QString prefix = kClassesRoot + QLatin1Char('\\');
    // The map is sorted by path text, which is why extensions appear in sorted order within each
    // association.
    for (auto it = keys().constBegin(); it != keys().constEnd(); ++it) {
        if (!it.key().startsWith(prefix))
            continue;
        const QString name = it.key().mid(prefix.size());
        // Only direct children of the root whose names start with '.' and that have a default
        // value can be extension keys.
        if (!name.startsWith(QLatin1Char('.')) || name.contains(QLatin1Char('\\')) || !it->defaultValue)
            continue;
        const QString progId = *it->defaultValue;
        // For example, ".bsf" with default value "App.Doc" looks up the default value of
        // "HKEY_CLASSES_ROOT\App.Doc\shell\open\command".
        const auto command = defaultValue(prefix + progId + QStringLiteral("\\shell\\open\\command"));
        if (progId.isEmpty() || !command)
            continue;   // not (yet) a complete registration

        // Several extensions naming the same ProgID merge into one association, whose command and
        // name are read the first time it is seen.
        Association &association = associations[progId];
        if (association.exec.isEmpty()) {
            association.exec = execFromCommandLine(*command);
            association.friendlyName = defaultValue(prefix + progId).value_or(QString());
        }
        QString type = it->values.value(QStringLiteral("ContentType"));
        if (type.isEmpty())
            type = QStringLiteral("application/x-") + idFromProgId(progId);
        // Every check in this loop throws before any file is written, so a bad registration leaves
        // the desktop files as they were.
        if (!isMimeType(type))
            fail(QStringLiteral("Invalid MIME type: %1").arg(type));
        const QString glob = globForExtension(name);
        // The same glob is listed only once under a type.
        if (!association.globs[type].contains(glob))
            association.globs[type] << glob;
    }
    // Without a complete registration, no file is touched and no tool runs.
    if (associations.isEmpty())
        return;

    const QString home = dataHome();
    const QString config = configHome();
    // No file can be placed without both folders, so this throws rather than writing to a relative
    // path.
    if (home.isEmpty() || config.isEmpty())
        fail(QStringLiteral("No data or config folder"));

    bool mimeChanged = false;
    bool desktopChanged = false;
    QMap<QString, QStringList> allGlobs;          // MIME type -> globs, of every association
    QList<QPair<QString, QStringList>> handlers;  // desktop id -> its MIME types
    for (auto it = associations.constBegin(); it != associations.constEnd(); ++it) {
        const QString id = idFromProgId(it.key());
        const Association &association = *it;
        const QString ownType = QStringLiteral("application/x-") + id;

        // The package is built in memory so that writeFileIfChanged can compare it byte for byte
        // with the file on disk.
        QByteArray package;
        {
            QBuffer buffer(&package);
            buffer.open(QIODevice::WriteOnly);
            QXmlStreamWriter xml(&buffer);
            xml.setAutoFormatting(true);
            xml.setAutoFormattingIndent(2);
            xml.writeStartDocument();
            xml.writeStartElement(QStringLiteral("mime-info"));
            xml.writeDefaultNamespace(QStringLiteral("http://www.freedesktop.org/standards/shared-mime-info"));
            for (auto type = association.globs.constBegin(); type != association.globs.constEnd(); ++type) {
                xml.writeStartElement(QStringLiteral("mime-type"));
                xml.writeAttribute(QStringLiteral("type"), type.key());
                // Only our own type gets a description; a known type keeps its own.
                if (type.key() == ownType && !association.friendlyName.isEmpty()
                        && !hasControlCharacter(association.friendlyName))
                    xml.writeTextElement(QStringLiteral("comment"), association.friendlyName);
                for (const QString &glob : *type) {
                    xml.writeEmptyElement(QStringLiteral("glob"));
                    xml.writeAttribute(QStringLiteral("pattern"), glob);
                }
                xml.writeEndElement();
                // Globs are collected across all associations for the globs2 fallback.
                allGlobs[type.key()] << *type;
            }
            xml.writeEndElement();
            xml.writeEndDocument();
        }

        // The ProgID is used as the entry's Name when the application name is empty or holds a
        // control character.
        const QString name = mApplicationName.isEmpty() || hasControlCharacter(mApplicationName) ? it.key()
                                                                                                  : mApplicationName;
        QString entry;
        entry += QStringLiteral("[Desktop Entry]\n");
        entry += QStringLiteral("Type=Application\n");
        entry += QStringLiteral("Name=%1\n").arg(desktopString(name));
        entry += QStringLiteral("Exec=%1\n").arg(association.exec);
        // The MIME types come in map order and end with ';', as a desktop entry list requires.
        entry += QStringLiteral("MimeType=%1;\n").arg(association.globs.keys().join(QLatin1Char(';')));
        // Only here to open documents: kept out of the desktop's menus.
        entry += QStringLiteral("NoDisplay=true\n");

        mimeChanged |= writeFileIfChanged(home + QStringLiteral("/mime/packages/") + id + QStringLiteral(".xml"), package);
        desktopChanged |= writeFileIfChanged(home + QStringLiteral("/applications/") + id + QStringLiteral(".desktop"),
                                             entry.toUtf8());
        // These pairs are used afterwards to update mimeapps.list.
        handlers.append({id + QStringLiteral(".desktop"), association.globs.keys()});
    }

    // A database is rebuilt after its files changed, and whenever its last rebuild by this
    // hive is not known to have succeeded.
    if (mimeChanged)
        mMimeDatabaseCurrent = false;
    if (desktopChanged)
        mDesktopDatabaseCurrent = false;
    if (!mMimeDatabaseCurrent) {
        // runTool returns false only when the tool is missing, and then globs2 is used instead. A
        // failed run throws and leaves the flag false, so the next sync tries again.
        if (runTool(QStringLiteral("update-mime-database"), home + QStringLiteral("/mime"))) {
            mMimeDatabaseCurrent = true;
        } else {
            const QString globs = home + QStringLiteral("/mime/globs2");
            // While the tool is missing, this fallback runs on every sync; writeFileIfChanged
            // skips identical contents.
            writeFileIfChanged(globs, mergeGlobs(readShared(globs), allGlobs));
        }
    }
    // A missing desktop tool is not an error; its flag simply stays false.
    if (!mDesktopDatabaseCurrent && runTool(QStringLiteral("update-desktop-database"), home + QStringLiteral("/applications")))
        mDesktopDatabaseCurrent = true;

    // The program becomes the default for its types; the desktop reads this without any database.
    const QString mimeApps = config + QStringLiteral("/mimeapps.list");
    // Reading the current file first keeps every line written by other programs; an unreadable
    // file throws here.
    QByteArray after = readShared(mimeApps);
    for (const auto &handler : std::as_const(handlers))
        after = mergeMimeApps(after, handler.first, handler.second);
    writeFileIfChanged(mimeApps, after);
}

QByteArray DesktopRegistryHive::mergeMimeApps(const QByteArray &contents, const QString &desktopId,
                                              const QStringList &mimeTypes)
{
    // The empty element after the final newline is dropped so that joining and adding one newline
    // gives the same layout back.
    QStringList lines = QString::fromUtf8(contents).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.constLast().isEmpty())
        lines.removeLast();   // the final line end
    bool changed = false;
    // For example, "[Default Applications]\ntext/x-a=b.desktop;\n" with id a.desktop becomes
    // "[Default Applications]\ntext/x-a=a.desktop;b.desktop;\n\n[Added
    // Associations]\ntext/x-a=a.desktop;\n".
    for (const QString &type : mimeTypes) {
        putFirst(lines, QStringLiteral("Default Applications"), type, desktopId, &changed);
        putFirst(lines, QStringLiteral("Added Associations"), type, desktopId, &changed);
        editEntries(lines, QStringLiteral("Removed Associations"), type, &changed,
                    [&desktopId](QStringList &ids) { ids.removeAll(desktopId); });
    }
    // With nothing changed, the original bytes come back unchanged, so the later write is skipped.
    if (!changed)
        return contents;
    return (lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8();
}

QByteArray DesktopRegistryHive::mergeGlobs(const QByteArray &contents, const QMap<QString, QStringList> &globs)
{
    // Lines are weight:type:pattern[:flags]; comments start with '#'.
    QStringList lines;
    // Blank lines are dropped; all other lines are kept unless they are replaced below.
    for (const QString &line : QString::fromUtf8(contents).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList fields = line.split(QLatin1Char(':'));
        // Every non-comment line for one of these types is dropped, whatever its weight. For
        // example, "50:text/x-a:*.old" is dropped when text/x-a is in globs.
        if (!line.startsWith(QLatin1Char('#')) && fields.size() >= 3 && globs.contains(fields.at(1)))
            continue;
        lines << line;
    }
    for (auto type = globs.constBegin(); type != globs.constEnd(); ++type) {
        for (const QString &pattern : *type)
            lines << QStringLiteral("50:%1:%2").arg(type.key(), pattern);
    }
    return (lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8();
}

bool DesktopRegistryHive::runTool(const QString &tool, const QString &folder)
{
    // Without explicit search paths, the tool is looked for on PATH.
    const QString program = mToolSearchPaths.isEmpty() ? QStandardPaths::findExecutable(tool)
                                                        : QStandardPaths::findExecutable(tool, mToolSearchPaths);
    // A tool that is not installed counts as not run, not as a failure.
    if (program.isEmpty())
        return false;
    QProcess process;
    process.setProgram(program);
    process.setArguments({folder});
    // Input and output are tied to the null device, so the tool cannot wait for input or block on
    // a full pipe.
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start();
    if (!process.waitForStarted(mToolTimeoutMs))
        fail(QStringLiteral("%1 did not start").arg(tool));
    if (!process.waitForFinished(mToolTimeoutMs)) {
        // After a timeout the process is killed and given a short wait to exit before the failure
        // is thrown.
        process.kill();
        process.waitForFinished(1000);
        fail(QStringLiteral("%1 did not finish").arg(tool));
    }
    // A crash or a nonzero exit code throws, which leaves the database flag false in sync.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        fail(QStringLiteral("%1 failed with %2").arg(tool).arg(process.exitCode()));
    return true;
}
