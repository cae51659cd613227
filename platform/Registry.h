#pragma once
// A small registry of keys holding a default text value and named text values, in the
// shape the file-type registrar expects. Three hives stand behind it: the abstract hive,
// a plain in-memory hive, and the program's hive on Linux, which turns a registered file
// type into the desktop's own association.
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

// Keys and values kept in memory: the store under the program's hive, and a hive of its own
// wherever nothing must reach the desktop.
class MemoryRegistryHive : public RegistryHive
{
public:
    struct Key {
        std::optional<QString> defaultValue;   // unset until written
        QMap<QString, QString> values;         // named values
    };

    // Every key written, by its path text ("HKEY_CLASSES_ROOT\\.bsf"), roots included once opened.
    const QMap<QString, Key> &keys() const { return mKeys; }
    bool hasKey(const QString &pathText) const { return mKeys.contains(pathText); }
    // The default value of a key, unset when the key or its default value does not exist.
    std::optional<QString> defaultValue(const QString &pathText) const;
    // A named value of a key, unset when missing.
    std::optional<QString> value(const QString &pathText, const QString &name) const;

    virtual void clear();

protected:
    void openRoot(const QString &rootName, bool create) override;
    void addKey(const QStringList &path) override;
    void setValue(const QStringList &path, const QString &name, const QString &value) override;

private:
    QMap<QString, Key> mKeys;
};

// The program's hive on Linux. It keeps the keys in memory and, after every change, turns
// each complete file-type registration under HKEY_CLASSES_ROOT (a ProgID with a
// shell\open\command and extension keys whose default value names it) into the desktop's
// association for this user:
//   <data home>/mime/packages/<id>.xml     a shared-mime-info package that maps *.<ext> to a
//                                          MIME type (the extension key's "ContentType", else
//                                          application/x-<id>)
//   <data home>/applications/<id>.desktop  a desktop entry that opens files of that type with
//                                          the command
//   <config home>/mimeapps.list            <id>.desktop first for each of those types under
//                                          [Default Applications] and [Added Associations],
//                                          and out of [Removed Associations]; every other
//                                          line stays as it was
// where <id> is the ProgID in lower case. update-mime-database and update-desktop-database
// run when present: after a change, and at the hive's first registration and after a failed
// run, so that a registration never succeeds over a stale database. Without
// update-mime-database the globs go into <data home>/mime/globs2, which readers use where
// no MIME cache exists. Every failure is a RegistryAccessError.
class DesktopRegistryHive : public MemoryRegistryHive
{
public:
    // `applicationName` is the program's name as a user knows it: the desktop entry's Name.
    explicit DesktopRegistryHive(const QString &applicationName);

    // Forgets the keys and which update tools have run.
    void clear() override;

    // Where the update tools are looked for; empty means the PATH.
    void setToolSearchPaths(const QStringList &paths) { mToolSearchPaths = paths; }
    // How long one update tool may run, in milliseconds.
    void setToolTimeout(int ms) { mToolTimeoutMs = ms; }

    // The data home and config home in use (XDG, through QStandardPaths).
    static QString dataHome();
    static QString configHome();

    // `contents` of a mimeapps.list with `desktopId` made the first application for each of
    // `mimeTypes`; every other line is kept as it was.
    static QByteArray mergeMimeApps(const QByteArray &contents, const QString &desktopId,
                                    const QStringList &mimeTypes);
    // `contents` of a globs2 file with the globs of `globs` (MIME type -> patterns) in place
    // of any earlier ones for those types; every other line is kept.
    static QByteArray mergeGlobs(const QByteArray &contents, const QMap<QString, QStringList> &globs);

    // The desktop entry's Exec value for a command line in the registry's form (arguments
    // separated by blanks, each optionally in double quotes, \" a quote inside one, "%1" the
    // document). Throws RegistryAccessError when the command cannot be expressed safely.
    static QString execFromCommandLine(const QString &commandLine);

protected:
    void setValue(const QStringList &path, const QString &name, const QString &value) override;

private:
    void sync();
    // False when the tool is not installed; throws when it fails.
    bool runTool(const QString &tool, const QString &folder);

    QString mApplicationName;
    QStringList mToolSearchPaths;
    int mToolTimeoutMs = 30000;
    // Whether each database was rebuilt by its tool since its files last changed. Unknown at
    // first: an earlier run (or an earlier program) may have failed.
    bool mMimeDatabaseCurrent = false;
    bool mDesktopDatabaseCurrent = false;
};
