#pragma once
// A stand-in target at the far end of a pseudo-terminal pair. The port under test opens
// devicePath(); the target answers on its own thread (a zero-wait poll of the port never
// gives a target on the test's thread a chance to run) and answers each request frame it
// reads with the next scripted response.
//
//     PtyTarget target;
//     target.enqueue(PtyTarget::Reply(Packet::ACK_SUCCESS, "1.0"));
//     port.setPortName(target.devicePath());
#include <QByteArray>
#include <QList>
#include <QQueue>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

class PtyTarget
{
public:
    // One thing the target does: wait delayMs, then write bytes, then hang up if asked
    // (closing its end makes the port's side see a hung-up line).
    struct Step {
        int delayMs = 0;
        QByteArray bytes;
        bool hangUp = false;
    };
    using Response = QList<Step>;

    PtyTarget();
    ~PtyTarget();
    PtyTarget(const PtyTarget &) = delete;
    PtyTarget &operator=(const PtyTarget &) = delete;

    // Whether the pair was made; devicePath() is empty otherwise.
    bool isValid() const { return mMaster >= 0; }
    // The device the port opens.
    QString devicePath() const { return mDevicePath; }

    // A whole frame: start byte, length, code, payload, check byte.
    static QByteArray Frame(quint8 code, const QByteArray &payload = QByteArray());

    // Responses.
    static Response Reply(quint8 code, const QByteArray &payload = QByteArray());
    static Response Busy();
    static Response Silence() { return {}; }
    static Response Raw(const QByteArray &bytes, int delayMs = 0);
    static Response Noise(const QByteArray &noise, const QByteArray &then = QByteArray());
    static Response BadCheckSum(quint8 code, const QByteArray &payload = QByteArray());
    // Each chunk written on its own, delayMs after the one before.
    static Response Chunks(const QList<QByteArray> &chunks, int delayMs);
    static Response HangUp(int delayMs = 0);

    // The response to the next request not yet answered; requests beyond the queue get the
    // default response (silence unless set).
    void enqueue(const Response &response);
    void setDefaultResponse(const Response &response);
    // Carries out a response at once, without waiting for a request (stale bytes, a frame
    // the port did not ask for, a hang-up).
    void send(const Response &response);
    // Waits until everything given to send() and every answer begun has been carried out.
    bool waitUntilDone(int timeoutMs = 5000);

    // What the target has read: every byte, and the request frames found in them.
    QByteArray received() const;
    QList<QByteArray> requests() const;
    bool waitForRequests(int count, int timeoutMs = 5000) const;
    bool hungUp() const { return mHungUp; }

    // Stops and starts reading the line, as a target that hangs does: while paused, what the
    // port sends waits in the line. Nothing more is read once pause() has returned.
    void pause();
    void resume();

    // The line's HUPCL flag (hang up, and so drop DTR, on the last close). A pty starts
    // without it; setting it lets a test see whether closing the port would drop DTR.
    bool hupcl() const;
    void setHupcl(bool on);

private:
    void run();
    void carryOut(const Response &response);
    void takeRequests();
    bool sleepMs(int ms);

    int mMaster = -1;
    int mSlave = -1; // kept open so the line stays up while the port is closed
    QString mDevicePath;

    mutable std::mutex mMutex;
    mutable std::condition_variable mChanged;
    QQueue<Response> mAnswers;
    Response mDefault;
    QQueue<Response> mSends;
    int mBusy = 0;
    QByteArray mReceived;
    QByteArray mUnparsed;
    QList<QByteArray> mRequests;

    std::mutex mReadMutex; // held while the line is read, so a pause waits for a read begun
    std::atomic<bool> mPaused {false};
    std::atomic<bool> mStop {false};
    std::atomic<bool> mHungUp {false};
    std::thread mThread;
};
