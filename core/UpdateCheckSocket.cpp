#include "core/UpdateCheckSocket.h"

#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

#include "BuildConfig.h"
#include "core/AboutModule.h"
#include "platform/Dialogs.h"
#include "platform/WebAddress.h"

namespace {

QString gServer;        // empty: the build's update server
int gTimeoutMs = 0;     // 0: the default

// A response that arrived whole. Qt reports an error status (404, 500...) as an error of the
// reply, yet the server did answer: such a response still reaches Event_PageReceived, which
// turns away every status but 200. Transport failures (refused, reset, closed before the
// announced end of the body, aborted) never do.
bool isCompleteResponse(QNetworkReply::NetworkError error)
{
    return error == QNetworkReply::NoError
            || (error >= QNetworkReply::ContentAccessDenied && error <= QNetworkReply::UnknownContentError)
            || error == QNetworkReply::ProtocolInvalidOperationError
            || (error >= QNetworkReply::InternalServerError && error <= QNetworkReply::UnknownServerError);
}

// One piece of the version file: an optional "-" and decimal digits, within 32 bits. Anything
// else (an empty piece, blanks, signs of other kinds, letters, bytes that are not text) makes
// the whole file unreadable, so that a damaged file never passes for some version.
bool readPiece(const QString &piece, qint32 *value)
{
    const bool negative = piece.startsWith(QLatin1Char('-'));
    const qsizetype first = negative ? 1 : 0;
    if (piece.size() == first)
        return false;
    qint64 n = 0;
    for (qsizetype i = first; i < piece.size(); ++i) {
        const char16_t c = piece.at(i).unicode();
        if (c < u'0' || c > u'9')
            return false;
        n = n * 10 + (c - u'0');
        if (n > Q_INT64_C(2147483648))
            return false;
    }
    if (negative)
        n = -n;
    if (n < std::numeric_limits<qint32>::min() || n > std::numeric_limits<qint32>::max())
        return false;
    *value = static_cast<qint32>(n);
    return true;
}

} // namespace

void UpdateCheckSocket::setServer(const QString &address)
{
    gServer = address;
}

QString UpdateCheckSocket::server()
{
    return gServer.isEmpty() ? QStringLiteral(BRENIK_UPDATE_SERVER) : gServer;
}

void UpdateCheckSocket::setTimeoutMs(int ms)
{
    gTimeoutMs = ms > 0 ? ms : 0;
}

int UpdateCheckSocket::timeoutMs()
{
    return gTimeoutMs > 0 ? gTimeoutMs : DefaultTimeoutMs;
}

QUrl UpdateCheckSocket::VersionFileAddress()
{
    QUrl url(server());
    url.setPath(QStringLiteral("/version/BrenikOSUpdater.ver"));
    url.setQuery(QString());
    url.setFragment(QString());
    return url;
}

UpdateCheckSocket::UpdateCheckSocket(QObject *parent)
    : QNetworkAccessManager(parent), mTimer(new QTimer(this))
{
    // A redirect is handed through as its own status, which shows nothing: the version file
    // is read from the configured server alone.
    setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    mTimer->setSingleShot(true);
    connect(mTimer, &QTimer::timeout, this, [this] {
        if (mReply)
            mReply->abort();
    });
}

void UpdateCheckSocket::CheckUpdate()
{
    dropReply();
    QNetworkReply *reply = get(QNetworkRequest(VersionFileAddress()));
    // Qt's network thread takes no more of the body than this until it is read, so that a
    // server sending without end costs no memory, even while this thread is held up (an upload
    // holds it). Larger than any version file, so that a body too large for one shows as such.
    reply->setReadBufferSize(2 * MaxBodyBytes);
    mReply = reply;
    connect(reply, &QNetworkReply::finished, this, [this, reply] { replyFinished(reply); });
    // Stop reading as soon as the body is announced to be, or is, larger than any version file
    // can be. The body is read only once it is complete, so what is waiting is all that came;
    // readyRead comes with every arrival (downloadProgress is throttled, and once the read
    // buffer is full nothing more arrives to bring it again).
    connect(reply, &QNetworkReply::downloadProgress, this, [reply](qint64, qint64 total) {
        if (total > MaxBodyBytes)
            reply->abort();
    });
    connect(reply, &QNetworkReply::readyRead, this, [reply] {
        if (reply->bytesAvailable() > MaxBodyBytes)
            reply->abort();
    });
    mTimer->start(timeoutMs());
}

void UpdateCheckSocket::dropReply()
{
    mTimer->stop();
    if (QNetworkReply *reply = mReply) {
        mReply = nullptr;
        reply->abort(); // its finished signal is now ignored
    }
}

void UpdateCheckSocket::release()
{
    dropReply();
    mReleased = true;
    // Deleting now, while a dialog of this checker waits for the user, would pull the
    // checker from under the code that shows it: replyFinished deletes it afterwards.
    if (!mAnswering)
        deleteLater();
}

void UpdateCheckSocket::replyFinished(QNetworkReply *reply)
{
    reply->deleteLater();
    if (reply != mReply)
        return; // dropped
    mReply = nullptr;
    mTimer->stop();

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid() && isCompleteResponse(reply->error())) {
        const QByteArray body = reply->read(MaxBodyBytes + 1);
        if (body.size() <= MaxBodyBytes) {
            mAnswering = true;
            Event_PageReceived(reply->url().toString(), status.toInt(), reply->rawHeaderPairs(),
                               QString::fromUtf8(body));
            mAnswering = false;
        }
    }
    if (mReleased) {
        deleteLater();
        return;
    }
    emit checkFinished();
}

void UpdateCheckSocket::Event_PageReceived(const QString &address, qint32 status, const Headers &headers,
                                           const QString &body)
{
    Q_UNUSED(address);
    Q_UNUSED(headers);
    if (status != 200)
        return;

    const QStringList pieces = body.trimmed().split(QLatin1Char('.'), Qt::KeepEmptyParts);
    if (pieces.size() != 6)
        return;
    VersionArray online;
    for (const QString &piece : pieces) {
        qint32 value = 0;
        if (!readPiece(piece, &value))
            return;
        online.append(value);
    }

    const VersionArray current = AboutModule::CurrentVersion();
    const qint64 runningNumber = AboutModule::VersionNumber(current);
    const qint64 onlineNumber = AboutModule::VersionNumber(online);
    const QString runningText = AboutModule::VersionString(current);
    const QString onlineText = AboutModule::VersionString(online);
    const QString eol = Dialogs::EndOfLine();

    Dialogs::MessageDialogRequest dialog;
    dialog.title = QStringLiteral("Brenik OS Updater");
    dialog.icon = Dialogs::Icon::Note;
    dialog.action = {QStringLiteral("OK"), true};
    dialog.alternate = {QStringLiteral("Visit Website"), false};
    dialog.cancel.visible = false;
    if (runningNumber < onlineNumber) {
        dialog.message = QStringLiteral("A new version is available online.");
        dialog.explanation = QStringLiteral("Your version: ") + runningText + eol + QStringLiteral("New version: ")
                + onlineText;
        dialog.alternate.visible = true;
    } else if (runningNumber == onlineNumber) {
        dialog.message = QStringLiteral("Your version is up to date.");
        dialog.explanation = QStringLiteral("Version: ") + runningText;
    } else {
        dialog.message = QStringLiteral("Your version is newer than the online version.");
        dialog.explanation = QStringLiteral("Your version: ") + runningText + eol + QStringLiteral("Online version: ")
                + onlineText;
    }

    // A dialog of its own, not tied to any window.
    if (Dialogs::ShowMessageDialog(dialog, nullptr) == Dialogs::Pressed::Alternate)
        WebAddress::ShowURL(QStringLiteral(BRENIK_PRODUCT_URL));
}
