/*
 * Each overridden hive access checks the fault list first, then calls the MemoryRegistryHive
 * operation, and only after that appends its log line, so an access that throws (from a fault or
 * from the base class) changes nothing here and leaves no log entry.
 */
#include "support/FaultyRegistryHive.h"

#include <stdexcept>

void FaultyRegistryHive::failAtKey(const QString &pathText, FaultKind kind)
{
    mFaults.append(Fault{pathText, std::nullopt, kind});
}

void FaultyRegistryHive::failAtValue(const QString &pathText, const QString &name, FaultKind kind)
{
    mFaults.append(Fault{pathText, name, kind});
}

void FaultyRegistryHive::clear()
{
    // mFaults is left alone, so faults set before clear() still apply afterwards.
    MemoryRegistryHive::clear();
    mLog.clear();
}

void FaultyRegistryHive::checkFault(const QString &pathText, const std::optional<QString> &valueName) const
{
    for (const Fault &fault : mFaults) {
        if (fault.path != pathText)
            continue;
        // A key fault (no value name) matches every access at that path; a value fault matches
        // only a setValue with that exact name, never openRoot or addKey, which pass no name.
        if (fault.valueName && (!valueName || *fault.valueName != *valueName))
            continue;
        // An empty name is shown as "@", as in the log.
        const QString what = valueName ? QStringLiteral("%1 value %2").arg(pathText, valueName->isEmpty() ? QStringLiteral("@") : *valueName)
                                       : pathText;
        // The first matching fault, in the order added, decides what is thrown.
        if (fault.kind == FaultKind::AccessError)
            throw RegistryAccessError(QStringLiteral("Registry access denied: %1").arg(what));
        throw std::logic_error(QStringLiteral("Registry fault: %1").arg(what).toStdString());
    }
}

void FaultyRegistryHive::openRoot(const QString &rootName, bool create)
{
    checkFault(rootName, std::nullopt);
    MemoryRegistryHive::openRoot(rootName, create);
    mLog << QStringLiteral("open %1").arg(rootName);
}

void FaultyRegistryHive::addKey(const QStringList &path)
{
    const QString text = pathText(path);
    checkFault(text, std::nullopt);
    MemoryRegistryHive::addKey(path);
    mLog << QStringLiteral("key %1").arg(text);
}

void FaultyRegistryHive::setValue(const QStringList &path, const QString &name, const QString &value)
{
    const QString text = pathText(path);
    checkFault(text, name);
    MemoryRegistryHive::setValue(path, name, value);
    mLog << QStringLiteral("set %1 %2=%3").arg(text, name.isEmpty() ? QStringLiteral("@") : name, value);
}
