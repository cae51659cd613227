// Feeds any bytes to the update check as the body of a complete response with status 200, through
// the reading of the version file to the dialog it shows and the page it opens. A body of six
// "."-separated decimal integers within 32 bits (white space around it allowed) shows exactly one
// dialog, whose texts compare that version with the running one; any other body shows nothing.
#include <QCoreApplication>
#include <QRegularExpression>
#include <QStringList>

#include <cstdint>
#include <cstdlib>
#include <limits>

#include "BuildConfig.h"
#include "core/AboutModule.h"
#include "core/UpdateCheckSocket.h"
#include "platform/Dialogs.h"
#include "platform/WebAddress.h"

namespace {

void require(bool condition)
{
    if (!condition)
        std::abort();
}

// Records every dialog and presses "Visit Website" whenever the dialog shows it.
class RecordingUser : public Dialogs::Responder
{
public:
    int msgBox(const Dialogs::MessageBoxRequest &) override
    {
        std::abort(); // the check shows no message box
    }
    Dialogs::Pressed messageDialog(const Dialogs::MessageDialogRequest &request) override
    {
        dialogs.append(request);
        return request.alternate.visible ? Dialogs::Pressed::Alternate : Dialogs::Pressed::Action;
    }
    QString openFile(const Dialogs::OpenFileRequest &) override
    {
        std::abort();
    }

    QList<Dialogs::MessageDialogRequest> dialogs;
};

struct Setup {
    RecordingUser user;
    QStringList opened;
    UpdateCheckSocket *checker = nullptr;
    Setup()
    {
        static int argc = 1;
        static char name[] = "version_file_fuzz";
        static char *argv[] = {name, nullptr};
        if (!QCoreApplication::instance())
            new QCoreApplication(argc, argv);
        checker = new UpdateCheckSocket(QCoreApplication::instance());
        Dialogs::setResponder(&user);
        WebAddress::setOpener([this](const QString &address) { opened.append(address); });
    }
};

// The version the body holds, read here on its own terms: six pieces, each an optional "-"
// and the digits 0 to 9, within 32 bits.
bool readVersion(const QString &body, VersionArray *version)
{
    static const QRegularExpression decimal(QStringLiteral("\\A-?[0-9]+\\z"));
    const QStringList pieces = body.trimmed().split(QLatin1Char('.'));
    if (pieces.size() != 6)
        return false;
    for (const QString &piece : pieces) {
        if (!decimal.match(piece).hasMatch())
            return false;
        bool ok = false;
        const qlonglong value = piece.toLongLong(&ok);
        if (!ok || value < std::numeric_limits<qint32>::min() || value > std::numeric_limits<qint32>::max())
            return false;
        version->append(qint32(value));
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static Setup setup;
    // The checker turns away a larger body before reading it.
    if (size > size_t(UpdateCheckSocket::MaxBodyBytes))
        return 0;
    const QString body = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    setup.user.dialogs.clear();
    setup.opened.clear();

    setup.checker->Event_PageReceived(UpdateCheckSocket::VersionFileAddress().toString(), 200, {}, body);

    VersionArray online;
    if (!readVersion(body, &online)) {
        require(setup.user.dialogs.isEmpty());
        require(setup.opened.isEmpty());
        return 0;
    }
    require(setup.user.dialogs.size() == 1);
    const Dialogs::MessageDialogRequest &dialog = setup.user.dialogs.first();
    require(dialog.title == QLatin1String("Brenik OS Updater"));
    require(dialog.icon == Dialogs::Icon::Note);
    require(dialog.action.caption == QLatin1String("OK") && dialog.action.visible);
    require(dialog.alternate.caption == QLatin1String("Visit Website"));
    require(!dialog.cancel.visible);

    const VersionArray current = AboutModule::CurrentVersion();
    const qint64 runningNumber = AboutModule::VersionNumber(current);
    const qint64 onlineNumber = AboutModule::VersionNumber(online);
    const QString runningText = AboutModule::VersionString(current);
    const QString onlineText = AboutModule::VersionString(online);
    const QString eol = Dialogs::EndOfLine();
    if (runningNumber < onlineNumber) {
        require(dialog.message == QLatin1String("A new version is available online."));
        require(dialog.explanation == "Your version: " + runningText + eol + "New version: " + onlineText);
        require(dialog.alternate.visible);
        require(setup.opened == QStringList{QStringLiteral(BRENIK_PRODUCT_URL)});
        return 0;
    }
    if (runningNumber == onlineNumber) {
        require(dialog.message == QLatin1String("Your version is up to date."));
        require(dialog.explanation == "Version: " + runningText);
    } else {
        require(dialog.message == QLatin1String("Your version is newer than the online version."));
        require(dialog.explanation == "Your version: " + runningText + eol + "Online version: " + onlineText);
    }
    require(!dialog.alternate.visible);
    require(setup.opened.isEmpty());
    return 0;
}
