#include "platform/Registry.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>
#include <QXmlStreamWriter>

namespace {

const QString kClassesRoot = QStringLiteral("HKEY_CLASSES_ROOT");

[[noreturn]] void fail(const QString &message)
{
    throw RegistryAccessError(message);
}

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
    QString out = text;
    out.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    return out;
}

// One argument of a desktop entry's Exec key, quoted so that no character in it can split it
// or be expanded: inside double quotes, " ` $ and \ take a backslash, and a literal % is %%.
QString execArgument(const QString &argument)
{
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
    static const QRegularExpression re(QStringLiteral(
            "^[A-Za-z0-9][A-Za-z0-9!#$&^_.+-]{0,126}/[A-Za-z0-9][A-Za-z0-9!#$&^_.+-]{0,126}$"));
    return re.match(type).hasMatch();
}

// An extension key's name made into a glob; refused when it holds anything a glob or a
// file name would read as special.
QString globForExtension(const QString &extension)
{
    static const QRegularExpression re(QStringLiteral("^\\.[^/\\\\*?\\[\\]\\s]+$"));
    if (!re.match(extension).hasMatch() || hasControlCharacter(extension))
        fail(QStringLiteral("Extension cannot be registered: %1").arg(extension));
    return QLatin1Char('*') + extension;
}

} // namespace

// ---------------------------------------------------------------------------------------

RegistryAccessError::RegistryAccessError(const QString &message)
    : std::runtime_error(message.toStdString())
{
}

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
            out += QString(backslashes * 2 + 1, QLatin1Char('\\'));
        } else {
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
            current += QString(backslashes / 2, QLatin1Char('\\'));
            if (backslashes % 2)
                current += c;
            else
                quoted = !quoted;
            backslashes = 0;
            inArgument = true;
            continue;
        }
        current += QString(backslashes, QLatin1Char('\\'));
        backslashes = 0;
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
    current += QString(backslashes, QLatin1Char('\\'));
    if (inArgument)
        arguments << current;
    return arguments;
}

// ---------------------------------------------------------------------------------------

RegistryKey RegistryKey::AddFolder(const QString &name) const
{
    if (!mHive)
        fail(QStringLiteral("No registry key"));
    const QStringList sub = mPath + QStringList{name};
    mHive->addKey(sub);
    return RegistryKey(mHive, sub);
}

void RegistryKey::SetDefaultValue(const QString &value) const
{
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
    openRoot(rootName, create);
    return RegistryKey(this, QStringList{rootName});
}

QString RegistryHive::pathText(const QStringList &path)
{
    return path.join(QLatin1Char('\\'));
}

// ---------------------------------------------------------------------------------------

std::optional<QString> MemoryRegistryHive::defaultValue(const QString &pathText) const
{
    const auto it = mKeys.constFind(pathText);
    if (it == mKeys.constEnd())
        return std::nullopt;
    return it->defaultValue;
}

std::optional<QString> MemoryRegistryHive::value(const QString &pathText, const QString &name) const
{
    const auto it = mKeys.constFind(pathText);
    if (it == mKeys.constEnd() || !it->values.contains(name))
        return std::nullopt;
    return it->values.value(name);
}

void MemoryRegistryHive::failAtKey(const QString &pathText, FaultKind kind)
{
    mFaults.append(Fault{pathText, std::nullopt, kind});
}

void MemoryRegistryHive::failAtValue(const QString &pathText, const QString &name, FaultKind kind)
{
    mFaults.append(Fault{pathText, name, kind});
}

void MemoryRegistryHive::clear()
{
    mKeys.clear();
    mLog.clear();
}

void MemoryRegistryHive::checkFault(const QString &pathText, const std::optional<QString> &valueName) const
{
    for (const Fault &fault : mFaults) {
        if (fault.path != pathText)
            continue;
        if (fault.valueName && (!valueName || *fault.valueName != *valueName))
            continue;
        const QString what = valueName ? QStringLiteral("%1 value %2").arg(pathText, valueName->isEmpty() ? QStringLiteral("@") : *valueName)
                                       : pathText;
        if (fault.kind == FaultKind::AccessError)
            fail(QStringLiteral("Registry access denied: %1").arg(what));
        throw std::logic_error(QStringLiteral("Registry fault: %1").arg(what).toStdString());
    }
}

void MemoryRegistryHive::openRoot(const QString &rootName, bool create)
{
    checkFault(rootName, std::nullopt);
    if (!mKeys.contains(rootName)) {
        if (!create)
            fail(QStringLiteral("No such root: %1").arg(rootName));
        mKeys.insert(rootName, Key{});
    }
    mLog << QStringLiteral("open %1").arg(rootName);
}

void MemoryRegistryHive::addKey(const QStringList &path)
{
    const QString text = pathText(path);
    checkFault(text, std::nullopt);
    const QString &name = path.constLast();
    // Key names are never empty and never hold the path separator.
    if (name.isEmpty() || name.contains(QLatin1Char('\\')))
        fail(QStringLiteral("Invalid key name: %1").arg(name));
    if (!mKeys.contains(pathText(path.mid(0, path.size() - 1))))
        fail(QStringLiteral("No such key: %1").arg(pathText(path.mid(0, path.size() - 1))));
    if (!mKeys.contains(text))
        mKeys.insert(text, Key{});
    mLog << QStringLiteral("key %1").arg(text);
}

void MemoryRegistryHive::setValue(const QStringList &path, const QString &name, const QString &value)
{
    const QString text = pathText(path);
    checkFault(text, name);
    auto it = mKeys.find(text);
    if (it == mKeys.end())
        fail(QStringLiteral("No such key: %1").arg(text));
    if (name.isEmpty())
        it->defaultValue = value;
    else
        it->values.insert(name, value);
    mLog << QStringLiteral("set %1 %2=%3").arg(text, name.isEmpty() ? QStringLiteral("@") : name, value);
}

// ---------------------------------------------------------------------------------------

DesktopRegistryHive::DesktopRegistryHive(const QString &applicationName)
    : mApplicationName(applicationName)
{
}

DesktopRegistryHive &DesktopRegistryHive::instance()
{
    static DesktopRegistryHive hive;
    return hive;
}

QString DesktopRegistryHive::dataHome()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

QString DesktopRegistryHive::execFromCommandLine(const QString &commandLine)
{
    if (hasControlCharacter(commandLine))
        fail(QStringLiteral("Command line holds a control character"));
    const QStringList arguments = RegistryCommandLine::split(commandLine);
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
    return desktopString(exec.join(QLatin1Char(' ')));
}

void DesktopRegistryHive::setValue(const QStringList &path, const QString &name, const QString &value)
{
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
    for (auto it = keys().constBegin(); it != keys().constEnd(); ++it) {
        if (!it.key().startsWith(prefix))
            continue;
        const QString name = it.key().mid(prefix.size());
        if (!name.startsWith(QLatin1Char('.')) || name.contains(QLatin1Char('\\')) || !it->defaultValue)
            continue;
        const QString progId = *it->defaultValue;
        const auto command = defaultValue(prefix + progId + QStringLiteral("\\shell\\open\\command"));
        if (progId.isEmpty() || !command)
            continue;   // not (yet) a complete registration

        Association &association = associations[progId];
        if (association.exec.isEmpty()) {
            association.exec = execFromCommandLine(*command);
            association.friendlyName = defaultValue(prefix + progId).value_or(QString());
        }
        QString type = it->values.value(QStringLiteral("ContentType"));
        if (type.isEmpty())
            type = QStringLiteral("application/x-") + idFromProgId(progId);
        if (!isMimeType(type))
            fail(QStringLiteral("Invalid MIME type: %1").arg(type));
        const QString glob = globForExtension(name);
        if (!association.globs[type].contains(glob))
            association.globs[type] << glob;
    }
    if (associations.isEmpty())
        return;

    const QString home = dataHome();
    if (home.isEmpty())
        fail(QStringLiteral("No data folder"));

    bool mimeChanged = false;
    bool desktopChanged = false;
    for (auto it = associations.constBegin(); it != associations.constEnd(); ++it) {
        const QString id = idFromProgId(it.key());
        const Association &association = *it;
        const QString ownType = QStringLiteral("application/x-") + id;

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
            }
            xml.writeEndElement();
            xml.writeEndDocument();
        }

        QString name = mApplicationName.isEmpty() ? QGuiApplication::applicationDisplayName() : mApplicationName;
        if (name.isEmpty() || hasControlCharacter(name))
            name = it.key();
        QString entry;
        entry += QStringLiteral("[Desktop Entry]\n");
        entry += QStringLiteral("Type=Application\n");
        entry += QStringLiteral("Name=%1\n").arg(desktopString(name));
        entry += QStringLiteral("Exec=%1\n").arg(association.exec);
        entry += QStringLiteral("MimeType=%1;\n").arg(association.globs.keys().join(QLatin1Char(';')));
        // Only here to open documents: kept out of the desktop's menus.
        entry += QStringLiteral("NoDisplay=true\n");

        writeFileIfChanged(home + QStringLiteral("/mime/packages/") + id + QStringLiteral(".xml"), package, &mimeChanged);
        writeFileIfChanged(home + QStringLiteral("/applications/") + id + QStringLiteral(".desktop"), entry.toUtf8(),
                           &desktopChanged);
    }
    if (mimeChanged)
        runTool(QStringLiteral("update-mime-database"), home + QStringLiteral("/mime"));
    if (desktopChanged)
        runTool(QStringLiteral("update-desktop-database"), home + QStringLiteral("/applications"));
}

void DesktopRegistryHive::writeFileIfChanged(const QString &path, const QByteArray &contents, bool *changed)
{
    QFile existing(path);
    if (existing.open(QIODevice::ReadOnly) && existing.readAll() == contents)
        return;
    existing.close();
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        fail(QStringLiteral("Cannot create the folder of %1").arg(path));
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(contents) != contents.size() || !file.commit())
        fail(QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()));
    *changed = true;
}

void DesktopRegistryHive::runTool(const QString &tool, const QString &folder)
{
    const QString program = mToolSearchPaths.isEmpty() ? QStandardPaths::findExecutable(tool)
                                                        : QStandardPaths::findExecutable(tool, mToolSearchPaths);
    if (program.isEmpty())
        return;   // the files are picked up at the desktop's next database update
    QProcess process;
    process.setProgram(program);
    process.setArguments({folder});
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start();
    if (!process.waitForStarted(mToolTimeoutMs))
        fail(QStringLiteral("%1 did not start").arg(tool));
    if (!process.waitForFinished(mToolTimeoutMs)) {
        process.kill();
        process.waitForFinished(1000);
        fail(QStringLiteral("%1 did not finish").arg(tool));
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        fail(QStringLiteral("%1 failed with %2").arg(tool).arg(process.exitCode()));
}
