#pragma once
// Registers one document type under the registry's classes root: a ProgID
// (company.product.version) with its friendly name, current version, optional icon and shell
// verbs, and one key per extension that points at it.
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

class RegistryHive;

class FileAssociation
{
public:
    // Registers into `hive`, which must outlive the object.
    explicit FileAssociation(RegistryHive *hive);

    void AddVerb(const QString &verb, const QString &command);

    QString CompanyName() const { return mCompanyName; }
    void CompanyName(const QString &value) { mCompanyName = value; }
    QString FriendlyName() const { return mFriendlyName; }
    void FriendlyName(const QString &value) { mFriendlyName = value; }
    QString ProductName() const { return mProductName; }
    void ProductName(const QString &value) { mProductName = value; }
    qint32 Version() const { return mVersion; }
    void Version(qint32 value) { mVersion = value; }

    // True when the ProgID and every extension record were written.
    bool Register();

    void AddExtension(const QString &name, const QString &longName, const QString &perceivedType,
                      const QString &mimeType);

    void IconPath(const QString &value) { mDefaultIcon = value; }
    QString IconPath() const { return mDefaultIcon; }

private:
    bool RegisterProgID();
    bool RegisterExtension(const QString &name, const QString &longName, const QString &perceivedType,
                           const QString &mimeType);
    QString ProgID() const;

    QStringList mVerbs;
    QStringList mVerbCommands;
    QString mCompanyName;
    QString mProductName;
    qint32 mVersion = 0;
    QString mFriendlyName;
    QString mDefaultIcon;
    QList<QMap<QString, QString>> mExt;

    RegistryHive *mHive = nullptr;
};
