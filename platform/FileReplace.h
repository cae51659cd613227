#pragma once
// Replacing a file's whole contents in one step, and making the folders it goes in.
#include <QByteArray>
#include <QString>

// Makes every missing folder of path, each one 0700 as the desktop's folder rules ask, so that a
// permissive file mask never opens them to others. The path is taken as the system resolves it:
// ".." after a link leads where the link's target leads. True when path is a folder then.
bool MakeFolders(const QString &path);

// Writes bytes to a new file in the folder of path (made when missing), syncs it, and only
// then renames it over the old file, so a reader never sees half a file and a crash or a
// full disk never leaves the old one damaged. The old file is replaced whatever its own mode
// (a read-only file in a writable folder too); the new one is created as any new file is,
// under the user's file mask. A symbolic link is followed: the file it points to is the one
// replaced. On failure nothing is left behind, false is returned and error (when given) says
// why.
bool ReplaceFileContents(const QString &path, const QByteArray &bytes, QString *error = nullptr);
