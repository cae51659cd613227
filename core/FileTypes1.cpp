/*
 * Returns the one system file-type description, built as a function-local static on the first
 * call.
 */
#include "core/FileTypes1.h"

namespace FileTypes1 {

const FileType &BrenikSystemFile()
{
    static const FileType type{QStringLiteral("Brenik System File"), QStringList{QStringLiteral(".bsf")},
                               QStringLiteral("BRsf"), QStringLiteral("BRUD")};
    return type;
}

} // namespace FileTypes1
