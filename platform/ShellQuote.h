#pragma once
#include <QString>

// The form of a path that a POSIX shell reads back as one word holding exactly that path:
// the path itself when it holds only characters that no shell treats specially (letters,
// digits and / . _ - + , : @ %), otherwise the whole path in single quotes, each single
// quote written as '\''. The main window shows a system file in this form, and the loader's
// command line is built from it, so both always agree.
QString ShellEscaped(const QString &path);
