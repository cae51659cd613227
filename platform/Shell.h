#pragma once
// The child-process runner: runs one command line through the default shell (/bin/sh)
// and waits for it, then gives its exit code and output.
#include <QProcess>
#include <QString>

class Shell : public QProcess
{
    Q_OBJECT
public:
    explicit Shell(QObject *parent = nullptr);

    // Runs line with "/bin/sh -c" and returns only when the shell has ended: there is no
    // time limit, and no event is handled meanwhile. The child inherits the program's
    // folder and environment; its input is empty, and its error output joins its output.
    void Execute(const QString &line);

    // The outcome of the last Execute: the shell's exit status; 128 + the signal's number
    // when the shell was killed by a signal (as a shell reports a command killed so);
    // -1 when /bin/sh could not be started. Never 0 unless the shell ended with status 0.
    qint32 ExitCode() const { return mExitCode; }

    // Everything the command wrote, as it wrote it (read in the locale's encoding).
    QString Output() const { return mOutput; }

private:
    qint32 mExitCode = 0;
    QString mOutput;
};
