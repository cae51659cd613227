// The online update check against a real HTTP server on the loopback. The check is built for
// this test with the running version 1.2.3 (Build 45) (see CMakeLists.txt).
#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QSignalSpy>
#include <QThread>
#include <QtTest>

#include "BuildConfig.h"
#include "core/AboutModule.h"
#include "core/UpdateCheckSocket.h"
#include "support/LocalHttpServer.h"
#include "support/RecordedWebAddresses.h"
#include "support/ScriptedDialogs.h"
#include "support/Windows.h"

Q_DECLARE_METATYPE(LocalHttpServer::Then)

namespace {

const QByteArray kPath = "/version/BrenikOSUpdater.ver";
const QString kNew = QStringLiteral("A new version is available online.");
const QString kSame = QStringLiteral("Your version is up to date.");
const QString kNewer = QStringLiteral("Your version is newer than the online version.");
const QString kRunning = QStringLiteral("1.2.3 (Build 45)");
// Far beyond what a loopback answer takes on a loaded machine, so that only the cases
// written to time out ever do.
const int kGenerousTimeoutMs = 60000;

QString newVersion(const QString &online)
{
    return "Your version: " + kRunning + "\nNew version: " + online;
}

QString olderVersion(const QString &online)
{
    return "Your version: " + kRunning + "\nOnline version: " + online;
}

// Starts a check and waits until it has ended, answered or not.
bool checkAndWait()
{
    AboutModule::CheckUpdate();
    QSignalSpy finished(AboutModule::UpdateChecker(), &UpdateCheckSocket::checkFinished);
    return finished.wait(2 * kGenerousTimeoutMs);
}

} // namespace

class TestUpdateCheck : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void answers_data();
    void answers();
    void request();
    void visitWebsite_data();
    void visitWebsite();
    void messageBox_data();
    void messageBox();
    void refusedConnection();
    void twoChecksLeaveOneChecker();
    void checkStartedWhileDialogIsUp();
    void endlessBody_data();
    void endlessBody();

private:
    LocalHttpServer *mServer = nullptr;
};

void TestUpdateCheck::init()
{
    mServer = new LocalHttpServer;
    QVERIFY(mServer->isListening());
    UpdateCheckSocket::setServer(mServer->address());
    UpdateCheckSocket::setTimeoutMs(kGenerousTimeoutMs);
}

void TestUpdateCheck::cleanup()
{
    delete mServer;
    mServer = nullptr;
    UpdateCheckSocket::setServer(QString());
    UpdateCheckSocket::setTimeoutMs(0);
}

void TestUpdateCheck::answers_data()
{
    using S = LocalHttpServer;
    QTest::addColumn<QByteArray>("response");
    QTest::addColumn<S::Then>("then");
    QTest::addColumn<int>("timeoutMs"); // 0: a generous one
    QTest::addColumn<QString>("message"); // empty: nothing is shown
    QTest::addColumn<QString>("explanation");
    QTest::addColumn<bool>("offersWebsite");

    auto page = [](int status, const QByteArray &body, const QByteArray &headers = QByteArray()) {
        return S::Page(status, body, headers).bytes;
    };
    const S::Then close = S::Then::Close;

    QTest::newRow("new") << page(200, "1.2.3.3.1.46\n") << close << 0 << kNew << newVersion("1.2.3 (Build 46)") << true;
    QTest::newRow("same") << page(200, "1.2.3.3.1.45") << close << 0 << kSame << "Version: " + kRunning << false;
    QTest::newRow("older") << page(200, "1.2.3.3.1.44") << close << 0 << kNewer << olderVersion("1.2.3 (Build 44)")
                           << false;
    QTest::newRow("beta of same build") << page(200, "1.2.3.2.2.45") << close << 0 << kNewer
                                        << olderVersion("1.2.3b2 (Build 45)") << false;
    QTest::newRow("new major, development stage") << page(200, "2.0.0.0.7.1") << close << 0 << kNew
                                                  << newVersion("2.0.0 Dev7 (Build 1)") << true;
    QTest::newRow("white space around") << page(200, " \t1.2.3.3.1.46 \r\n") << close << 0 << kNew
                                        << newVersion("1.2.3 (Build 46)") << true;
    // 1.2.2 with stage 1003 folds to the same number as 1.2.3 stage 3.
    QTest::newRow("carry") << page(200, "1.2.2.1003.1.45") << close << 0 << kSame << "Version: " + kRunning << false;
    QTest::newRow("negative build") << page(200, "1.2.3.3.1.-1") << close << 0 << kNewer
                                    << olderVersion("1.2.3 (Build -1)") << false;
    QTest::newRow("no length, body ends at close") << QByteArray("HTTP/1.0 200 OK\r\n\r\n1.2.3.3.1.46") << close << 0
                                                   << kNew << newVersion("1.2.3 (Build 46)") << true;

    // Nothing shown.
    const QString none;
    QTest::newRow("five pieces") << page(200, "1.2.3.3.1") << close << 0 << none << none << false;
    QTest::newRow("seven pieces") << page(200, "1.2.3.3.1.45.7") << close << 0 << none << none << false;
    QTest::newRow("empty body") << page(200, "") << close << 0 << none << none << false;
    QTest::newRow("white space only") << page(200, " \r\n") << close << 0 << none << none << false;
    QTest::newRow("trailing dot: seven pieces") << page(200, "1.2.3.3.1.46.") << close << 0 << none << none << false;
    QTest::newRow("empty piece") << page(200, "1.2..3.1.46") << close << 0 << none << none << false;
    QTest::newRow("letters") << page(200, "1.2.3.3.1.4x") << close << 0 << none << none << false;
    QTest::newRow("blank inside") << page(200, "1.2.3.3.1. 46") << close << 0 << none << none << false;
    QTest::newRow("plus sign") << page(200, "1.2.3.3.1.+46") << close << 0 << none << none << false;
    QTest::newRow("beyond 32 bits") << page(200, "1.2.3.3.1.2147483648") << close << 0 << none << none << false;
    // Read into 64 bits without a check at each digit, 2^64 + 2 would wrap around to a small number.
    QTest::newRow("beyond 64 bits") << page(200, "1.0.0.3.1.18446744073709551618") << close << 0 << none << none
                                    << false;
    QTest::newRow("binary") << page(200, QByteArray("1.2.3.3.1.4\0" "6\xff", 14)) << close << 0 << none << none
                            << false;
    QTest::newRow("oversized") << page(200, "1.2.3.3.1.46" + QByteArray(4000, ' ')) << close << 0 << none << none
                               << false;
    QTest::newRow("404 with valid body") << page(404, "1.2.3.3.1.46") << close << 0 << none << none << false;
    QTest::newRow("500 with valid body") << page(500, "1.2.3.3.1.46") << close << 0 << none << none << false;
    QTest::newRow("201 with valid body") << page(201, "1.2.3.3.1.46") << close << 0 << none << none << false;
    QTest::newRow("redirect") << page(302, "1.2.3.3.1.46", "Location: /moved/BrenikOSUpdater.ver\r\n") << close << 0
                              << none << none << false;
    QTest::newRow("closed mid-body")
            << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 40\r\nConnection: close\r\n\r\n1.2.3.3.1.46") << close
            << 0 << none << none << false;
    QTest::newRow("closed before answering") << QByteArray() << close << 0 << none << none << false;
    QTest::newRow("reset") << QByteArray() << S::Then::Reset << 0 << none << none << false;
    QTest::newRow("never answers") << QByteArray() << S::Then::KeepOpen << 50 << none << none << false;
    QTest::newRow("stalls after the head")
            << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 40\r\n\r\n1.2.3.3.1.46") << S::Then::KeepOpen << 50
            << none << none << false;
    QTest::newRow("not HTTP") << QByteArray("1.2.3.3.1.46\n") << close << 0 << none << none << false;
}

void TestUpdateCheck::answers()
{
    QFETCH(QByteArray, response);
    QFETCH(LocalHttpServer::Then, then);
    QFETCH(int, timeoutMs);
    QFETCH(QString, message);
    QFETCH(QString, explanation);
    QFETCH(bool, offersWebsite);

    // Every request gets the same answer, a repeated one included; a request to any other
    // address would be a followed redirect.
    mServer->setDefaultAnswer(LocalHttpServer::Raw(response, then));
    UpdateCheckSocket::setTimeoutMs(timeoutMs > 0 ? timeoutMs : kGenerousTimeoutMs);
    ScriptedDialogs user;
    RecordedWebAddresses browser;

    QVERIFY(checkAndWait());

    for (const LocalHttpServer::Request &request : mServer->requests())
        QCOMPARE(request.target, kPath);
    QVERIFY(user.boxes.isEmpty());
    QVERIFY(browser.opened.isEmpty());
    if (message.isEmpty()) {
        QCOMPARE(user.dialogs.size(), 0);
        return;
    }
    QCOMPARE(user.dialogs.size(), 1);
    const Dialogs::MessageDialogRequest &dialog = user.dialogs.first();
    QCOMPARE(dialog.title, "Brenik OS Updater");
    QCOMPARE(dialog.icon, Dialogs::Icon::Note);
    QCOMPARE(dialog.message, message);
    QCOMPARE(dialog.explanation, explanation);
    QCOMPARE(dialog.action.caption, "OK");
    QVERIFY(dialog.action.visible);
    QCOMPARE(dialog.alternate.caption, "Visit Website");
    QCOMPARE(dialog.alternate.visible, offersWebsite);
    QVERIFY(!dialog.cancel.visible);
}

void TestUpdateCheck::request()
{
    mServer->setDefaultAnswer(LocalHttpServer::Page(200, "1.2.3.3.1.45"));
    ScriptedDialogs user;
    QVERIFY(checkAndWait());
    QCOMPARE(mServer->requests().size(), 1);
    const LocalHttpServer::Request &request = mServer->requests().first();
    QCOMPARE(request.method, "GET");
    QCOMPARE(request.target, kPath);
    QVERIFY2(request.head.contains("\r\nHost: 127.0.0.1:" + QByteArray::number(mServer->port())), request.head);
    QCOMPARE(UpdateCheckSocket::VersionFileAddress().toString(), mServer->address() + kPath);
}

void TestUpdateCheck::visitWebsite_data()
{
    QTest::addColumn<Dialogs::Pressed>("pressed");
    QTest::addColumn<QStringList>("opened");
    QTest::newRow("Visit Website") << Dialogs::Pressed::Alternate << QStringList{BRENIK_PRODUCT_URL};
    QTest::newRow("OK") << Dialogs::Pressed::Action << QStringList();
    QTest::newRow("closed") << Dialogs::Pressed::Cancel << QStringList();
}

void TestUpdateCheck::visitWebsite()
{
    QFETCH(Dialogs::Pressed, pressed);
    QFETCH(QStringList, opened);
    mServer->setDefaultAnswer(LocalHttpServer::Page(200, "1.2.4.3.1.1\n"));
    ScriptedDialogs user;
    user.dialogAnswers.enqueue(pressed);
    RecordedWebAddresses browser;
    QVERIFY(checkAndWait());
    QCOMPARE(user.dialogs.size(), 1);
    QCOMPARE(browser.opened, opened);
}

void TestUpdateCheck::messageBox_data()
{
    QTest::addColumn<QString>("press");
    QTest::addColumn<QStringList>("opened");
    QTest::newRow("Visit Website") << "Visit Website" << QStringList{BRENIK_PRODUCT_URL};
    QTest::newRow("OK") << "OK" << QStringList();
}

// The message box itself, with no stand-in user: its buttons bear the captions, and the one
// clicked decides whether the page about the program opens.
void TestUpdateCheck::messageBox()
{
    QFETCH(QString, press);
    QFETCH(QStringList, opened);
    mServer->setDefaultAnswer(LocalHttpServer::Page(200, "1.2.4.3.1.1\n"));
    RecordedWebAddresses browser;

    QStringList captions;
    bool clicked = false, checked = false;
    const bool shown = TestWindows::AnswerModal([&] { checked = checkAndWait(); }, [&](QWidget *window) {
        auto *box = qobject_cast<QMessageBox *>(window);
        QAbstractButton *wanted = nullptr;
        for (QAbstractButton *button : box ? box->buttons() : QList<QAbstractButton *>()) {
            captions << button->text();
            if (button->text() == press)
                wanted = button;
        }
        if (wanted) {
            QTest::mouseClick(wanted, Qt::LeftButton);
            clicked = true;
        } else {
            window->close(); // so that a box without the button does not wait for ever
        }
    });
    QVERIFY(shown);
    QVERIFY(checked);

    captions.sort();
    QCOMPARE(captions, (QStringList{"OK", "Visit Website"}));
    QVERIFY(clicked);
    QCOMPARE(browser.opened, opened);
}

void TestUpdateCheck::refusedConnection()
{
    UpdateCheckSocket::setServer(LocalHttpServer::refusingAddress());
    ScriptedDialogs user;
    QVERIFY(checkAndWait());
    QVERIFY(user.dialogs.isEmpty());
    QVERIFY(user.boxes.isEmpty());
}

void TestUpdateCheck::twoChecksLeaveOneChecker()
{
    mServer->setDefaultAnswer(LocalHttpServer::Page(200, "1.2.3.3.1.46"));
    ScriptedDialogs user;

    AboutModule::CheckUpdate();
    const QPointer<UpdateCheckSocket> first = AboutModule::UpdateChecker();
    QVERIFY(first);
    AboutModule::CheckUpdate();
    UpdateCheckSocket *second = AboutModule::UpdateChecker();
    QVERIFY(second != first);
    QSignalSpy finished(second, &UpdateCheckSocket::checkFinished);
    QVERIFY(finished.wait(2 * kGenerousTimeoutMs));

    // The replaced check was dropped while pending: one dialog, from the newer check.
    QTRY_VERIFY_WITH_TIMEOUT(first.isNull(), kGenerousTimeoutMs);
    QCOMPARE(user.dialogs.size(), 1);
    QCOMPARE(QCoreApplication::instance()->findChildren<UpdateCheckSocket *>().size(), 1);
    QCOMPARE(AboutModule::UpdateChecker(), second);
}

// A user who starts another check while the dialog of the first is still up (the dialog's
// own event loop keeps turning meanwhile), then presses "Visit Website" on it.
class ChecksAgainWhileAnswering : public ScriptedDialogs
{
public:
    Dialogs::Pressed messageDialog(const Dialogs::MessageDialogRequest &request) override
    {
        ScriptedDialogs::messageDialog(request);
        if (dialogs.size() == 1) {
            const QPointer<UpdateCheckSocket> showing = AboutModule::UpdateChecker();
            AboutModule::CheckUpdate();
            QSignalSpy finished(AboutModule::UpdateChecker(), &UpdateCheckSocket::checkFinished);
            secondFinished = finished.wait(2 * kGenerousTimeoutMs);
            // As a dialog's event loop may: carry out the deletions asked for meanwhile.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            firstAliveWhileAnswering = !showing.isNull();
            return Dialogs::Pressed::Alternate;
        }
        return Dialogs::Pressed::Action;
    }
    bool secondFinished = false;
    bool firstAliveWhileAnswering = false;
};

void TestUpdateCheck::checkStartedWhileDialogIsUp()
{
    mServer->setDefaultAnswer(LocalHttpServer::Page(200, "1.2.3.3.1.46"));
    ChecksAgainWhileAnswering user;
    RecordedWebAddresses browser;

    AboutModule::CheckUpdate();
    const QPointer<UpdateCheckSocket> first = AboutModule::UpdateChecker();
    QTRY_VERIFY_WITH_TIMEOUT(user.secondFinished, 2 * kGenerousTimeoutMs);
    QVERIFY(user.firstAliveWhileAnswering);

    // The first checker finished its answer after being replaced, then went.
    QTRY_VERIFY_WITH_TIMEOUT(first.isNull(), kGenerousTimeoutMs);
    QCOMPARE(user.dialogs.size(), 2);
    QCOMPARE(browser.opened, QStringList{BRENIK_PRODUCT_URL});
    QCOMPARE(QCoreApplication::instance()->findChildren<UpdateCheckSocket *>().size(), 1);
}

void TestUpdateCheck::endlessBody_data()
{
    QTest::addColumn<bool>("atOnce");
    QTest::addColumn<int>("holdMs");
    // Qt's network thread reads on while the interface thread is held up, as an upload holds
    // it: it must stop taking the body at a little more than a version file holds.
    QTest::newRow("interface thread held") << false << 1500;
    // The body fills the read buffer at once, before Qt reports any progress; nothing more
    // arrives after that, yet the check must end without waiting for its time-out.
    QTest::newRow("streamed at once") << true << 0;
}

// A server that streams a body without end: the check ends as soon as the body is too large
// for a version file, shows nothing, and its memory stays bounded whatever is sent.
void TestUpdateCheck::endlessBody()
{
    QFETCH(bool, atOnce);
    QFETCH(int, holdMs);
    // The kernel's socket buffers on both sides of the loopback, which autotuning may grow to
    // several megabytes each, fill whatever the client does; a client that takes everything
    // lets the server write hundreds of megabytes while the thread is held.
    const qint64 bound = 64 * 1024 * 1024;
    EndlessBodyServer server(256 * 1024 * 1024, 2 * kGenerousTimeoutMs);
    QVERIFY(server.isListening());
    UpdateCheckSocket::setServer(server.address());
    // A time-out the test never waits for: only the size of the body may end the check.
    UpdateCheckSocket::setTimeoutMs(10 * kGenerousTimeoutMs);
    ScriptedDialogs user;

    if (atOnce)
        server.startBody();
    AboutModule::CheckUpdate();
    QSignalSpy finished(AboutModule::UpdateChecker(), &UpdateCheckSocket::checkFinished);
    if (!atOnce) {
        QTRY_VERIFY_WITH_TIMEOUT(server.requestRead(), kGenerousTimeoutMs);
        server.startBody();
    }
    QThread::msleep(holdMs);
    QVERIFY(finished.wait(kGenerousTimeoutMs));
    server.stop();

    QVERIFY2(server.bytesWritten() < bound, QByteArray::number(server.bytesWritten()));
    QVERIFY(user.dialogs.isEmpty());
}

QTEST_MAIN(TestUpdateCheck)
#include "tst_updatecheck.moc"
