#pragma once
// What the program knows about its own version: the version array of the running program,
// its comparison number, its two text forms and the copyright notice.
#include <QDate>
#include <QList>
#include <QString>

class UpdateCheckSocket;

// Six numbers: major, minor, bug, stage code (0 development, 1 alpha, 2 beta, 3 final),
// stage revision, build number. Any other length is invalid.
using VersionArray = QList<qint32>;

namespace AboutModule {

// A new array of the running program: the build's version numbers, stage revision 1.
VersionArray CurrentVersion();
// The array folded into one comparable number (n * 1000 + element, first element most
// significant); 0 for an invalid array.
qint64 VersionNumber(const VersionArray &a);
// The display form, e.g. "1.2.3b4 (Build 56)"; "Invalid Version" for an invalid array.
QString VersionString(const VersionArray &a);
// The six numbers of CurrentVersion() joined by ".".
QString ShortVersionString();
// The two-line copyright notice for today, or for the date given.
QString CopyrightString();
QString CopyrightString(const QDate &today);

// Starts a new online update check and returns at once; its dialog comes when the server has
// answered. The new checker replaces the one of the previous check, whose request, when
// still pending, is dropped without showing anything.
void CheckUpdate();
// The checker of the most recent check; null before the first.
UpdateCheckSocket *UpdateChecker();

} // namespace AboutModule
