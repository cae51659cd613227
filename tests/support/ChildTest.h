#pragma once
// Running the current test function again in a child process of this test program, started
// through another program (to run it as another user, or on another clock), and passing only
// when the child's run passed.
#include <QCoreApplication>
#include <QProcess>
#include <QStringList>
#include <QtTest>

namespace ChildTest {

// Starts launcher with its arguments followed by this program and the current test function
// (one without data rows), in env, and fails with the child's output unless that function ran
// and passed. missing is the failure's text when launcher cannot be started.
inline void RunCurrentTest(const QString &launcher, const QStringList &arguments, const QProcessEnvironment &env,
                           const char *missing)
{
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(launcher, arguments + QStringList{QCoreApplication::applicationFilePath(),
                                                  QString::fromLatin1(QTest::currentTestFunction())});
    QVERIFY2(child.waitForStarted(), missing);
    QVERIFY(child.waitForFinished(60000));
    const QByteArray output = child.readAll();
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, output.constData());
    // initTestCase, the function and cleanupTestCase: the function did run, and passed.
    QVERIFY2(output.contains("Totals: 3 passed, 0 failed, 0 skipped"), output.constData());
}

} // namespace ChildTest
