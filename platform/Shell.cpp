/*
 * Runs a line through /bin/sh -c and blocks until it ends. It keeps the merged output and an exit
 * code: -1 if the shell never started, and 128 added after a crash.
 */
#include "platform/Shell.h"

Shell::Shell(QObject *parent)
    : QProcess(parent)
{
}

void Shell::Execute(const QString &line)
{
    mOutput.clear();
    setProcessChannelMode(QProcess::MergedChannels);
    setStandardInputFile(QProcess::nullDevice());
    start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), line});
    if (!waitForStarted(-1)) {
        mExitCode = -1;
        return;
    }
    waitForFinished(-1);
    mOutput = QString::fromLocal8Bit(readAll());
    mExitCode = exitStatus() == QProcess::NormalExit ? exitCode() : 128 + exitCode();
}
