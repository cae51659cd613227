// Settings-file reading figures: the time of one Preferences::ReadFile and the peak memory it
// adds, each case in a child process of its own, for
//   - the program's own file, with a short path and with the longest path (4095 bytes) all
//     escaped;
//   - files of entries "<key>kN</key><string>" whose values have no end tag of their own, closed
//     by one "</string>" at the end (every value then reaches over all the later entries) or not
//     at all, at 8 KiB, just under the size bound, just over it and at 1 MiB.
// Run: build/bench/bench_settings_read
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdio>
#include <functional>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/Preferences.h"

namespace {

const QString kName = QStringLiteral("BrenikOSUpdater_Prefs.plist");

long PeakKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

Preferences Store()
{
    Preferences store;
    store.Filename = kName;
    return store;
}

// The twelve entries the program writes, with the given program path.
void WriteOwnFile(const QString &programPath)
{
    Preferences store = Store();
    store.Put(QStringLiteral("ExecutableFile"), programPath);
    store.Put(QStringLiteral("Pref_Version"), QStringLiteral("1.0.0.0.0.0"));
    store.PutWin(QStringLiteral("Pref_WinMain"), WindowSettings{});
    store.PutWin(QStringLiteral("Pref_WinHelp"), WindowSettings{});
    store.Put(QStringLiteral("Pref_DetectionTimeout"), 100);
    store.Put(QStringLiteral("Pref_Port"), 0);
    store.WriteFile();
}

// As many entries as fit in size bytes, padded with blanks.
void WriteUnendedValues(qint64 size, bool closedAtEnd)
{
    const QByteArray end = closedAtEnd ? "</string>" : "";
    QByteArray text;
    for (int i = 0;; ++i) {
        const QByteArray entry = "<key>k" + QByteArray::number(i) + "</key><string>\n";
        if (text.size() + entry.size() + end.size() > size)
            break;
        text += entry;
    }
    text += QByteArray(size - text.size() - end.size(), ' ') + end;
    QFile file(Preferences::PathInPrefsFolder(kName));
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
        std::perror("write");
}

// Writes the case's file, then reads it, in a child process so that each peak is its own.
void Measure(const char *label, const std::function<void()> &write)
{
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
        write();
        const qint64 size = QFileInfo(Preferences::PathInPrefsFolder(kName)).size();
        const long before = PeakKiB();
        Preferences store = Store();
        QElapsedTimer timer;
        timer.start();
        const bool read = store.ReadFile();
        const double ms = timer.nsecsElapsed() / 1e6;
        std::printf("%-34s %8lld bytes  read %-5s %5lld keys  %8.2f ms  +%6ld KiB peak\n", label,
                    static_cast<long long>(size), read ? "true" : "false", static_cast<long long>(store.Keys().size()),
                    ms, PeakKiB() - before);
        std::fflush(stdout);
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        std::printf("%-34s failed (status %d)\n", label, status);
}

} // namespace

int main()
{
    QTemporaryDir folder;
    if (!folder.isValid())
        return 1;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(folder.path()));

    Measure("own file, short path", [] { WriteOwnFile(QStringLiteral("/opt/brenik/bin/BrenikOSUpdater")); });
    Measure("own file, 4095-byte path of &", [] { WriteOwnFile(QLatin1Char('/') + QString(4094, QLatin1Char('&'))); });
    const qint64 bound = Preferences::kMaxFileBytes;
    for (const bool closed : {true, false}) {
        for (const qint64 size : {qint64(8192), bound, bound + 1, qint64(1) << 20}) {
            const QByteArray label = QByteArray(closed ? "one end tag" : "no end tag")
                                     + (size == bound       ? ", at the bound"
                                        : size == bound + 1 ? ", over the bound"
                                                            : "");
            Measure(label.constData(), [=] { WriteUnendedValues(size, closed); });
        }
    }
    return 0;
}
