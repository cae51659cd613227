#pragma once
// File permissions do not bind root, and CI runs as root: a test function that needs a folder
// or file the user may not write runs itself again, as root, in a child process of this test
// program as the user "nobody".
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <pwd.h>
#include <unistd.h>

#include "support/ChildTest.h"

namespace Unprivileged {

// True when permissions do not bind this process.
inline bool IsRoot() { return ::geteuid() == 0; }

// Runs the current test function (one without data rows) in a child process as "nobody",
// with a temporary folder of that user's own as TMPDIR, and fails with the child's output
// unless it passed. Skips when there is no such user.
inline void RunCurrentTestAsNobody()
{
    const passwd *user = ::getpwnam("nobody");
    if (!user)
        QSKIP("no unprivileged user to run as");
    QTemporaryDir home;
    QVERIFY(home.isValid());
    QVERIFY(::chown(QFile::encodeName(home.path()).constData(), user->pw_uid, user->pw_gid) == 0);

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TMPDIR"), home.path());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    ChildTest::RunCurrentTest(QStringLiteral("setpriv"),
                              {QStringLiteral("--reuid=%1").arg(user->pw_uid),
                               QStringLiteral("--regid=%1").arg(user->pw_gid), QStringLiteral("--clear-groups")},
                              env, "setpriv (util-linux) is missing");
}

} // namespace Unprivileged
