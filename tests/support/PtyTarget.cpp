/*
 * Opens a pseudo-terminal pair, sets it raw, and runs one thread that plays a scripted target on
 * the master end while the port under test opens the slave's device. Each pass of the thread first
 * carries out one response given to send(). Otherwise it reads the line, cuts request frames out
 * of the bytes, and answers each new frame with the next queued response or the default. Queues,
 * counters and recorded bytes are shared under mMutex, and mChanged wakes waitUntilDone() and
 * waitForRequests(). mBusy counts responses taken but not yet finished, so a wait never ends while
 * one is still being written.
 */
#include "PtyTarget.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

PtyTarget::PtyTarget()
{
    int master = -1;
    int slave = -1;
    // On failure both members stay -1, so isValid() is false, no thread starts, and the destructor
    // has nothing to join or close.
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
        return;
    // Raw at once, or the line discipline eats and echoes control bytes such as 0x03.
    termios settings {};
    ::tcgetattr(slave, &settings);
    ::cfmakeraw(&settings);
    ::tcsetattr(slave, TCSANOW, &settings);
    char name[256] = {};
    // A pair without a device name is useless to the port, so both ends are closed and the target
    // stays invalid.
    if (::ptsname_r(master, name, sizeof name) != 0) {
        ::close(master);
        ::close(slave);
        return;
    }
    mMaster = master;
    mSlave = slave;
    mDevicePath = QString::fromLocal8Bit(name);
    // Started only after the descriptors are stored, since run() reads mMaster from the first
    // pass.
    mThread = std::thread([this] { run(); });
}

PtyTarget::~PtyTarget()
{
    // mStop makes sleepMs() return false, so a response cut short mid-delay ends at once; the
    // notify wakes a hung-up thread from its wait.
    mStop = true;
    mChanged.notify_all();
    // Joined before the descriptors close, so the thread never reads or writes a closed
    // descriptor.
    if (mThread.joinable())
        mThread.join();
    if (mMaster >= 0)
        ::close(mMaster);
    if (mSlave >= 0)
        ::close(mSlave);
}

QByteArray PtyTarget::Frame(quint8 code, const QByteArray &payload)
{
    QByteArray frame;
    frame.append(char(0x1F));
    // The length counts the code byte plus the payload.
    frame.append(char(payload.size() + 1));
    frame.append(char(code));
    frame.append(payload);
    // The check byte is the complement of the 8-bit sum of every byte before it. Code 0x06 with no
    // payload gives 1F 01 06, summing to 0x26, so the check byte is 0xD9.
    quint8 sum = 0;
    for (char byte : frame)
        sum = quint8(sum + quint8(byte));
    frame.append(char(quint8(~sum)));
    return frame;
}

PtyTarget::Response PtyTarget::Reply(quint8 code, const QByteArray &payload)
{
    return Raw(Frame(code, payload));
}

PtyTarget::Response PtyTarget::Busy()
{
    return Reply(251);
}

PtyTarget::Response PtyTarget::Raw(const QByteArray &bytes, int delayMs)
{
    Step step;
    step.delayMs = delayMs;
    step.bytes = bytes;
    return {step};
}

PtyTarget::Response PtyTarget::Noise(const QByteArray &noise, const QByteArray &then)
{
    return Raw(noise + then);
}

PtyTarget::Response PtyTarget::BadCheckSum(quint8 code, const QByteArray &payload)
{
    QByteArray frame = Frame(code, payload);
    // Only the lowest bit of the check byte flips, so the frame keeps its length and differs only
    // in its check.
    frame[frame.size() - 1] = char(quint8(frame.back()) ^ 0x01);
    return Raw(frame);
}

PtyTarget::Response PtyTarget::Chunks(const QList<QByteArray> &chunks, int delayMs)
{
    Response response;
    for (int i = 0; i < chunks.size(); ++i) {
        Step step;
        // The first chunk goes out at once; the delay only spaces the later ones.
        step.delayMs = i == 0 ? 0 : delayMs;
        step.bytes = chunks[i];
        response.append(step);
    }
    return response;
}

PtyTarget::Response PtyTarget::HangUp(int delayMs)
{
    Step step;
    step.delayMs = delayMs;
    step.hangUp = true;
    return {step};
}

void PtyTarget::enqueue(const Response &response)
{
    std::lock_guard<std::mutex> lock(mMutex);
    mAnswers.enqueue(response);
}

void PtyTarget::setDefaultResponse(const Response &response)
{
    std::lock_guard<std::mutex> lock(mMutex);
    mDefault = response;
}

void PtyTarget::send(const Response &response)
{
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mSends.enqueue(response);
    }
    mChanged.notify_all();
}

bool PtyTarget::waitUntilDone(int timeoutMs)
{
    std::unique_lock<std::mutex> lock(mMutex);
    // A response still waiting in mAnswers for a request does not hold this wait.
    return mChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [this] { return mSends.isEmpty() && mBusy == 0; });
}

QByteArray PtyTarget::received() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mReceived;
}

QList<QByteArray> PtyTarget::requests() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mRequests;
}

bool PtyTarget::waitForRequests(int count, int timeoutMs) const
{
    std::unique_lock<std::mutex> lock(mMutex);
    return mChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [this, count] { return mRequests.size() >= count; });
}

void PtyTarget::pause()
{
    // Holding the read lock makes pause() wait for a poll or read already begun, so nothing is
    // read once it returns.
    std::lock_guard<std::mutex> reading(mReadMutex);
    mPaused = true;
}

void PtyTarget::resume()
{
    mPaused = false;
}

bool PtyTarget::hupcl() const
{
    termios settings {};
    return mSlave >= 0 && ::tcgetattr(mSlave, &settings) == 0 && (settings.c_cflag & HUPCL);
}

void PtyTarget::setHupcl(bool on)
{
    termios settings {};
    if (mSlave < 0 || ::tcgetattr(mSlave, &settings) != 0)
        return;
    if (on)
        settings.c_cflag |= HUPCL;
    else
        settings.c_cflag &= ~tcflag_t(HUPCL);
    ::tcsetattr(mSlave, TCSANOW, &settings);
}

bool PtyTarget::sleepMs(int ms)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    // Sleeps in 1 ms slices so the destructor stops a long delay within about a millisecond.
    while (!mStop && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return !mStop;
}

void PtyTarget::carryOut(const Response &response)
{
    for (const Step &step : response) {
        if (step.delayMs > 0 && !sleepMs(step.delayMs))
            return;
        // After a hang-up, the remaining steps and every later response write nothing.
        if (mHungUp)
            return;
        qsizetype done = 0;
        // Partial writes continue from where they stopped; EINTR retries, and any other error or a
        // zero write drops the rest of the step.
        while (done < step.bytes.size()) {
            const ssize_t n = ::write(mMaster, step.bytes.constData() + done, size_t(step.bytes.size() - done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            done += n;
        }
        if (step.hangUp) {
            std::lock_guard<std::mutex> lock(mMutex);
            ::close(mMaster);
            mMaster = -1;
            // Set after mMaster is -1; run() checks it before polling, so the closed descriptor is
            // never polled.
            mHungUp = true;
        }
    }
}

// Cuts request frames out of what has been read: anything before a start byte is skipped.
// Called with the mutex held; returns nothing, appends to mRequests.
void PtyTarget::takeRequests()
{
    for (;;) {
        // Example: "7A 1F 01 06 D9" drops 7A, reads length 1, and needs 1 + 3 = 4 bytes, start and
        // length and check included. The check byte is not verified here.
        const qsizetype start = mUnparsed.indexOf(char(0x1F));
        if (start < 0) {
            mUnparsed.clear();
            return;
        }
        mUnparsed.remove(0, start);
        // A frame not yet whole stays in mUnparsed for the next read.
        if (mUnparsed.size() < 2)
            return;
        const int length = quint8(mUnparsed.at(1));
        if (mUnparsed.size() < length + 3)
            return;
        mRequests.append(mUnparsed.left(length + 3));
        mUnparsed.remove(0, length + 3);
    }
}

void PtyTarget::run()
{
    while (!mStop) {
        Response next;
        bool haveNext = false;
        {
            std::lock_guard<std::mutex> lock(mMutex);
            if (!mSends.isEmpty()) {
                next = mSends.dequeue();
                haveNext = true;
                // Counted under the same lock as the dequeue, so a waiter never sees an empty
                // queue with nothing busy while a response is pending.
                ++mBusy;
            }
        }
        if (haveNext) {
            carryOut(next);
            {
                std::lock_guard<std::mutex> lock(mMutex);
                --mBusy;
            }
            mChanged.notify_all();
            continue;
        }

        // A hung-up line is no longer read; sends are still served, though they write nothing.
        if (mHungUp) {
            std::unique_lock<std::mutex> lock(mMutex);
            mChanged.wait_for(lock, std::chrono::milliseconds(10));
            continue;
        }

        if (mPaused) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }

        char buffer[512];
        ssize_t n = 0;
        {
            std::lock_guard<std::mutex> reading(mReadMutex);
            // Checked again under the read lock, because pause() may have set it since the check
            // above.
            if (mPaused)
                continue;
            pollfd fd {mMaster, POLLIN, 0};
            // The 5 ms poll keeps the loop turning, so mStop and new sends are seen promptly.
            const int ready = ::poll(&fd, 1, 5);
            if (ready > 0 && (fd.revents & POLLIN))
                n = ::read(mMaster, buffer, sizeof buffer);
        }
        if (n <= 0)
            continue;

        QList<Response> answers;
        {
            std::lock_guard<std::mutex> lock(mMutex);
            mReceived.append(buffer, n);
            mUnparsed.append(buffer, n);
            const qsizetype before = mRequests.size();
            takeRequests();
            for (qsizetype i = before; i < mRequests.size(); ++i)
                answers.append(mAnswers.isEmpty() ? mDefault : mAnswers.dequeue());
            // Raised before the lock is released, so waitUntilDone() also waits for these answers.
            mBusy += int(answers.size());
        }
        mChanged.notify_all();
        // Answers are written outside the lock, so tests can still read state and queue responses
        // meanwhile.
        for (const Response &answer : answers) {
            carryOut(answer);
            {
                std::lock_guard<std::mutex> lock(mMutex);
                --mBusy;
            }
            mChanged.notify_all();
        }
    }
}
