#pragma once
// A small registry of keys holding a default text value and named text values, in the
// shape the file-type registrar expects. Three hives stand behind it: the abstract hive,
// an in-memory hive that tests inspect and make fail on purpose, and the program's hive
// on Linux, which turns a registered file type into the desktop's own association.
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>
#include <stdexcept>

// A failed registry access. The registrar catches exactly this kind around each of its
// steps; any other exception is an error of its own kind and passes on.
class RegistryAccessError : public std::runtime_error
{
public:
    explicit RegistryAccessError(const QString &message);
};

class RegistryHive;

// Command lines as the registry holds them: arguments separated by blanks, an argument with
// blanks in double quotes, a quote inside one written \" (backslashes before a quote doubled).
namespace RegistryCommandLine {
// `argument` in double quotes, escaped so that split() gives it back unchanged.
QString quote(const QString &argument);
// The arguments of a command line.
QStringList split(const QString &commandLine);
} // namespace RegistryCommandLine

// A key reached from a root; a small value that names the key by its path.
class RegistryKey
{
public:
    RegistryKey() = default;

    // Adds the sub-key `name` (creating it, or opening it when it exists) and returns it.
    RegistryKey AddFolder(const QString &name) const;
    // Sets the key's default value (the value without a name).
    void SetDefaultValue(const QString &value) const;
    // Sets the named value `name`; an empty name is the default value.
    void SetValue(const QString &name, const QString &value) const;

    bool isValid() const { return mHive != nullptr; }
    // The root's name first, then each sub-key's name.
    QStringList path() const { return mPath; }

private:
    friend class RegistryHive;
    RegistryKey(RegistryHive *hive, const QStringList &path) : mHive(hive), mPath(path) {}

    RegistryHive *mHive = nullptr;
    QStringList mPath;
};

class RegistryHive
{
public:
    virtual ~RegistryHive();

    // Opens the root key by its name (e.g. "HKEY_CLASSES_ROOT"). Throws RegistryAccessError.
    RegistryKey OpenRoot(const QString &rootName, bool create);

    // A key's path written as one text, names joined by a backslash.
    static QString pathText(const QStringList &path);

protected:
    friend class RegistryKey;
    // Each throws RegistryAccessError when the access fails.
    virtual void openRoot(const QString &rootName, bool create) = 0;
    virtual void addKey(const QStringList &path) = 0;
    virtual void setValue(const QStringList &path, const QString &name, const QString &value) = 0;
};

// Keys and values kept in memory. Tests read what was written back and can make a chosen
// access fail.
class MemoryRegistryHive : public RegistryHive
{
public:
    struct Key {
        std::optional<QString> defaultValue;   // unset until written
        QMap<QString, QString> values;         // named values
    };

    // What a chosen access throws.
    enum class FaultKind { AccessError, OtherError };

    // Every key written, by its path text ("HKEY_CLASSES_ROOT\\.bsf"), roots included once opened.
    const QMap<QString, Key> &keys() const { return mKeys; }
    bool hasKey(const QString &pathText) const { return mKeys.contains(pathText); }
    // The default value of a key, unset when the key or its default value does not exist.
    std::optional<QString> defaultValue(const QString &pathText) const;
    // A named value of a key, unset when missing.
    std::optional<QString> value(const QString &pathText, const QString &name) const;

    // Every successful access in order: "open <path>", "key <path>", "set <path> <name>=<value>"
    // (name "@" for the default value).
    const QStringList &log() const { return mLog; }

    // Makes every access of the key at `pathText` (opening, adding, setting any value) fail.
    void failAtKey(const QString &pathText, FaultKind kind = FaultKind::AccessError);
    // Makes setting the value `name` (empty: the default value) of the key at `pathText` fail.
    void failAtValue(const QString &pathText, const QString &name, FaultKind kind = FaultKind::AccessError);
    void clearFaults() { mFaults.clear(); }

    void clear();

protected:
    void openRoot(const QString &rootName, bool create) override;
    void addKey(const QStringList &path) override;
    void setValue(const QStringList &path, const QString &name, const QString &value) override;

private:
    struct Fault {
        QString path;
        std::optional<QString> valueName;   // unset: any access of the key
        FaultKind kind;
    };
    void checkFault(const QString &pathText, const std::optional<QString> &valueName) const;

    QMap<QString, Key> mKeys;
    QStringList mLog;
    QList<Fault> mFaults;
};

// The program's hive on Linux. It keeps the keys in memory like the hive above and, after
// every change, turns each complete file-type registration under HKEY_CLASSES_ROOT (a
// ProgID with a shell\open\command and extension keys whose default value names it) into
// the desktop's association under the XDG data home:
//   mime/packages/<id>.xml     a shared-mime-info package that maps *.<ext> to a MIME type
//                              (the extension key's "ContentType", else application/x-<id>)
//   applications/<id>.desktop  a desktop entry that opens files of that type with the command
// where <id> is the ProgID in lower case. The update tools (update-mime-database,
// update-desktop-database) run when they are present. Every failure is a RegistryAccessError.
class DesktopRegistryHive : public MemoryRegistryHive
{
public:
    // `applicationName` is the desktop entry's Name; empty takes the application's display name.
    explicit DesktopRegistryHive(const QString &applicationName = QString());

    // The hive the program registers into.
    static DesktopRegistryHive &instance();

    // Where the update tools are looked for; empty means the PATH.
    void setToolSearchPaths(const QStringList &paths) { mToolSearchPaths = paths; }
    // How long one update tool may run, in milliseconds.
    void setToolTimeout(int ms) { mToolTimeoutMs = ms; }

    // The data home in use (QStandardPaths::GenericDataLocation).
    static QString dataHome();

    // The desktop entry's Exec value for a command line in the registry's form (arguments
    // separated by blanks, each optionally in double quotes, \" a quote inside one, "%1" the
    // document). Throws RegistryAccessError when the command cannot be expressed safely.
    static QString execFromCommandLine(const QString &commandLine);

protected:
    void setValue(const QStringList &path, const QString &name, const QString &value) override;

private:
    void sync();
    void writeFileIfChanged(const QString &path, const QByteArray &contents, bool *changed);
    void runTool(const QString &tool, const QString &folder);

    QString mApplicationName;
    QStringList mToolSearchPaths;
    int mToolTimeoutMs = 30000;
};
