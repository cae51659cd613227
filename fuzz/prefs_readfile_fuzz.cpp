// Feeds arbitrary bytes to the settings reader as the settings file. Whatever it stores
// must survive a write and a second read unchanged (as long as the written file is not too
// large to read), and a read that fails stores nothing.
#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

#include "core/Preferences.h"
#include "platform/Dialogs.h"

namespace {

// Answers every box with OK so that nothing waits for a user.
class SilentUser : public Dialogs::Responder
{
public:
    int msgBox(const Dialogs::MessageBoxRequest &) override { return Dialogs::ID_OK; }
    Dialogs::Pressed messageDialog(const Dialogs::MessageDialogRequest &) override { return Dialogs::Pressed::Action; }
    QString openFile(const Dialogs::OpenFileRequest &) override { return QString(); }
};

struct Setup {
    QTemporaryDir folder;
    SilentUser user;
    QString path;
    Setup()
    {
        if (!folder.isValid())
            std::abort();
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(folder.path()));
        Dialogs::setResponder(&user);
        path = Preferences::PathInPrefsFolder(QStringLiteral("BrenikOSUpdater_Prefs.plist"));
        if (path.isEmpty())
            std::abort();
    }
    ~Setup() { Dialogs::setResponder(nullptr); }
};

Preferences Store()
{
    Preferences store;
    store.Filename = QStringLiteral("BrenikOSUpdater_Prefs.plist");
    store.PagePrefsFilename = QStringLiteral("BrenikOSUpdater_PagePrefs.plist");
    return store;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static Setup setup;

    QFile file(setup.path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        std::abort();
    file.write(reinterpret_cast<const char *>(data), qint64(size));
    file.close();

    Preferences first = Store();
    if (!first.ReadFile()) {
        if (!first.Keys().isEmpty())
            std::abort();
        return 0;
    }
    if (first.Keys().isEmpty())
        return 0;

    first.WriteFile();
    Preferences second = Store();
    const bool read = second.ReadFile();
    // The written form can be longer than a dense input; beyond the size bound it is unreadable.
    if (QFileInfo(setup.path).size() > Preferences::kMaxFileBytes) {
        if (read || !second.Keys().isEmpty())
            std::abort();
        return 0;
    }
    if (!read || second.Keys() != first.Keys())
        std::abort();
    for (const QString &key : first.Keys())
        if (second.Get(key, 0) != first.Get(key, 0))
            std::abort();
    return 0;
}
