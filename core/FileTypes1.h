#pragma once
// The file types the program knows.
#include <QString>
#include <QStringList>

// A file-type description: name, extensions (each with its dot), Mac type and creator codes
// (which have no effect on Linux).
struct FileType {
    QString Name;
    QStringList Extensions;
    QString MacType;
    QString MacCreator;
};

namespace FileTypes1 {

// The system file type; the same object on every call.
const FileType &BrenikSystemFile();

} // namespace FileTypes1
