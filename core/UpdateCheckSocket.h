#pragma once
// The online update check: one GET of the version file on the update server, then a dialog
// that compares the published version with the running one. A check that cannot be completed
// (no connection, refused or reset, no answer in time, a redirect, a status other than 200, a
// body that is not six numbers) shows nothing.
#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QString>

class QTimer;

class UpdateCheckSocket : public QNetworkAccessManager
{
    Q_OBJECT
public:
    using Headers = QList<QNetworkReply::RawHeaderPair>;

    // How long a check waits for the whole answer before it gives up silently.
    static constexpr int DefaultTimeoutMs = 12000;
    // The most the body may hold; the published file is a few dozen bytes.
    static constexpr qint64 MaxBodyBytes = 1024;

    // The server later checks ask ("http://host[:port]"): the build's update server unless
    // replaced; an empty address restores the build's.
    static void setServer(const QString &address);
    static QString server();
    // The time-out of later checks; 0 or less restores the default.
    static void setTimeoutMs(int ms);
    static int timeoutMs();
    // The full address of the version file on server().
    static QUrl VersionFileAddress();

    explicit UpdateCheckSocket(QObject *parent = nullptr);

    // Starts the asynchronous GET of the version file and returns at once. A request of this
    // checker that is still pending is dropped first.
    void CheckUpdate();
    // A complete response: when the status is 200 and the body holds six "."-separated
    // decimal integers, shows the dialog comparing that version with the running one.
    // The address and the headers are not used.
    void Event_PageReceived(const QString &address, qint32 status, const Headers &headers, const QString &body);

    // Drops a pending request without showing anything, and deletes the checker once none of
    // its code is running (a dialog it shows stays up until the user answers).
    void release();

signals:
    // Once for every check that ends: after its dialog is answered, or when it failed.
    // A released checker does not send it for the request it dropped.
    void checkFinished();

private:
    void replyFinished(QNetworkReply *reply);
    void dropReply();

    QPointer<QNetworkReply> mReply;
    QTimer *mTimer;
    bool mAnswering = false;
    bool mReleased = false;
};
