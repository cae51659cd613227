#pragma once
// An in-memory hive that records every access and fails a chosen one on purpose.
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

#include "platform/Registry.h"

class FaultyRegistryHive : public MemoryRegistryHive
{
public:
    // What a chosen access throws: RegistryAccessError, or an error of another kind
    // (std::logic_error), which the registrar must let pass.
    enum class FaultKind { AccessError, OtherError };

    // Every successful access in order: "open <path>", "key <path>", "set <path> <name>=<value>"
    // (name "@" for the default value).
    const QStringList &log() const { return mLog; }

    // Makes every access of the key at `pathText` (opening, adding, setting any value) fail.
    void failAtKey(const QString &pathText, FaultKind kind = FaultKind::AccessError);
    // Makes setting the value `name` (empty: the default value) of the key at `pathText` fail.
    void failAtValue(const QString &pathText, const QString &name, FaultKind kind = FaultKind::AccessError);
    void clearFaults() { mFaults.clear(); }

    // Forgets the keys and the log; the faults stay.
    void clear() override;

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

    QStringList mLog;
    QList<Fault> mFaults;
};
