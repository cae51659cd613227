/*
 * Writes one document type under the registry's classes root. Register first checks that the
 * required fields are set. It then writes the ProgID keys, followed by one pair of extension keys
 * for each AddExtension record, each pointing back at the ProgID. Every registry step runs inside
 * guarded, so the first RegistryAccessError stops the whole registration with false, and keys
 * already written remain. Verbs and their commands sit in two lists matched by index.
 */
#include "core/FileAssociation.h"

#include <QLoggingCategory>

#include "platform/Registry.h"

namespace {

// Silent unless turned on, like the registration's own category.
Q_LOGGING_CATEGORY(lcRegistry, "brenik.association.registry", QtWarningMsg)

const QString kClassesRoot = QStringLiteral("HKEY_CLASSES_ROOT");

// Runs one registry step; a failed registry access ends it with false, keeping what earlier
// steps wrote. Errors of any other kind pass on.
template <typename Step>
bool guarded(Step step)
{
    try {
        step();
        return true;
    } catch (const RegistryAccessError &error) {
        // Why the step failed; the caller only learns that it did.
        qCDebug(lcRegistry, "%s", error.what());
        return false;
    }
}

// "bsf" becomes ".bsf", and ".bsf" stays as it is.
QString withLeadingDot(const QString &name)
{
    return name.startsWith(QLatin1Char('.')) ? name : QLatin1Char('.') + name;
}

} // namespace

FileAssociation::FileAssociation(RegistryHive *hive)
    : mHive(hive)
{
}

// Verb i is written with command i; repeated verbs are kept, not merged.
void FileAssociation::AddVerb(const QString &verb, const QString &command)
{
    mVerbs.append(verb);
    mVerbCommands.append(command);
}

void FileAssociation::AddExtension(const QString &name, const QString &longName, const QString &perceivedType,
                                   const QString &mimeType)
{
    // Stored under fixed keys that Register reads back by the same names.
    QMap<QString, QString> record;
    record.insert(QStringLiteral("Name"), name);
    record.insert(QStringLiteral("Long Name"), longName);
    record.insert(QStringLiteral("Perceived Type"), perceivedType);
    record.insert(QStringLiteral("MIME Type"), mimeType);
    mExt.append(record);
}

QString FileAssociation::ProgID() const
{
    // Company "Co", product "Doc" and version 2 give "Co.Doc.2".
    return mCompanyName + QLatin1Char('.') + mProductName + QLatin1Char('.') + QString::number(mVersion);
}

bool FileAssociation::Register()
{
    // Version 0 counts as unset; of the fields, only the icon may be left empty.
    if (mCompanyName.isEmpty() || mProductName.isEmpty() || mVersion == 0 || mExt.isEmpty() || mVerbs.isEmpty()
            || mFriendlyName.isEmpty())
        return false;
    // The ProgID goes first so that each extension key points at a written class; if it fails, no
    // extension is touched.
    if (!RegisterProgID())
        return false;
    // Stops at the first failing record; records before it stay registered.
    for (const auto &record : mExt) {
        if (!RegisterExtension(record.value(QStringLiteral("Name")), record.value(QStringLiteral("Long Name")),
                               record.value(QStringLiteral("Perceived Type")),
                               record.value(QStringLiteral("MIME Type"))))
            return false;
    }
    return true;
}

bool FileAssociation::RegisterProgID()
{
    RegistryKey root;
    RegistryKey progKey;
    RegistryKey shellKey;

    if (!guarded([&] {
            // A missing hive is raised as an access error so that guarded reports it like any
            // other failed step.
            if (!mHive)
                throw RegistryAccessError(QStringLiteral("No registry"));
            root = mHive->OpenRoot(kClassesRoot, true);
        }))
        return false;

    const QString progId = ProgID();

    if (!guarded([&] {
            progKey = root.AddFolder(progId);
            progKey.SetDefaultValue(mFriendlyName);
        }))
        return false;

    // CurVer names the ProgID itself as the current version.
    if (!guarded([&] { progKey.AddFolder(QStringLiteral("CurVer")).SetDefaultValue(progId); }))
        return false;

    if (!mDefaultIcon.isEmpty()
            && !guarded([&] { progKey.AddFolder(QStringLiteral("DefaultIcon")).SetDefaultValue(mDefaultIcon); }))
        return false;

    if (!guarded([&] { shellKey = progKey.AddFolder(QStringLiteral("shell")); }))
        return false;

    for (qsizetype i = 0; i < mVerbs.size(); ++i) {
        if (!guarded([&] {
                // Writes shell\<verb>\command with the command as its default value.
                shellKey.AddFolder(mVerbs.at(i)).AddFolder(QStringLiteral("command")).SetDefaultValue(mVerbCommands.at(i));
            }))
            return false;
    }
    return true;
}

bool FileAssociation::RegisterExtension(const QString &name, const QString &longName, const QString &perceivedType,
                                        const QString &mimeType)
{
    RegistryKey root;
    RegistryKey nameKey;
    RegistryKey longNameKey;

    if (!guarded([&] {
            if (!mHive)
                throw RegistryAccessError(QStringLiteral("No registry"));
            root = mHive->OpenRoot(kClassesRoot, true);
        }))
        return false;

    if (!guarded([&] {
            // The short and long extension keys both get the same ProgID and the same optional
            // values.
            nameKey = root.AddFolder(withLeadingDot(name));
            nameKey.SetDefaultValue(ProgID());
        }))
        return false;
    // An empty perceived or MIME type writes no value rather than an empty one.
    if (!perceivedType.isEmpty()
            && !guarded([&] { nameKey.SetValue(QStringLiteral("PerceivedType"), perceivedType); }))
        return false;
    if (!mimeType.isEmpty() && !guarded([&] { nameKey.SetValue(QStringLiteral("ContentType"), mimeType); }))
        return false;

    if (!guarded([&] {
            longNameKey = root.AddFolder(withLeadingDot(longName));
            longNameKey.SetDefaultValue(ProgID());
        }))
        return false;
    if (!perceivedType.isEmpty()
            && !guarded([&] { longNameKey.SetValue(QStringLiteral("PerceivedType"), perceivedType); }))
        return false;
    if (!mimeType.isEmpty() && !guarded([&] { longNameKey.SetValue(QStringLiteral("ContentType"), mimeType); }))
        return false;

    return true;
}
