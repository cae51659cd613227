// Uploads: the loader's command line, paths that a shell would take apart, the outcomes of
// a real loader process, and the main window's controls while the loader runs. The loaders
// are small scripts written at test time.
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextEdit>
#include <QWindow>
#include <QtTest>
#include <csignal>
#include <sys/prctl.h>
#include <sys/resource.h>

#include "core/App.h"
#include "core/MenuBar1.h"
#include "platform/Dialogs.h"
#include "platform/Menus.h"
#include "platform/Shell.h"
#include "platform/ShellQuote.h"
#include "support/ChildTest.h"
#include "support/MainWindow.h"
#include "support/ScriptedDialogs.h"
#include "support/TestFiles.h"
#include "support/Windows.h"
#include "ui/winMain.h"

namespace {

const QString kWarningTitle = QStringLiteral("Brenik OS Updater - Warning");

enum class Road { RAMButton, EEPROMButton, RAMMenu, EEPROMMenu, RAMShortcut, EEPROMShortcut };

QList<QWidget *> nineControls(winMain *w)
{
    return {w->txtFile, w->txtVersion, w->popPort, w->labFile, w->labPort, w->labVersion, w->btnLoadFile,
            w->btnUploadToEEPROM, w->btnUploadToRAM};
}

QList<bool> enabledStates(winMain *w)
{
    QList<bool> states;
    for (QWidget *control : nineControls(w))
        states << control->isEnabled();
    return states;
}

// What the window shows on the screen now: what was last painted, not what a fresh
// paint would give.
QImage onScreen(winMain *w)
{
    return w->screen()->grabWindow(w->winId()).toImage();
}

// A loader's output taller than any screen, with mark-up in it.
QByteArray thousandsOfLines()
{
    QByteArray many;
    for (int i = 1; i <= 3000; ++i)
        many += "block " + QByteArray::number(i) + ": <b>16 bytes</b> &lt;ok&gt;\n";
    return many + "Done: <i>32768 bytes verified</i>\n";
}

// Counts the moves that the window system reports for a window.
struct WindowMoves : QObject {
    explicit WindowMoves(QWindow *window) { window->installEventFilter(this); }
    bool eventFilter(QObject *, QEvent *event) override
    {
        count += event->type() == QEvent::Move;
        return false;
    }
    int count = 0;
};

// A display of its own, 1024 x 800, whose window manager frames windows, as long as it lives.
// Both programs end with this test program, even when it crashes.
class FramingDisplay
{
public:
    ~FramingDisplay()
    {
        for (QProcess *program : {&mWindowManager, &mServer}) {
            program->terminate();
            if (!program->waitForFinished(5000)) {
                program->kill();
                program->waitForFinished(5000);
            }
        }
    }

    static bool Installed()
    {
        return !QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty()
               && !QStandardPaths::findExecutable(QStringLiteral("openbox")).isEmpty();
    }

    // Starts both and returns the display's name once the window manager runs, or, when that
    // fails, an empty text and the reason in error. folder takes the window manager's files.
    QString Start(const QString &folder, QString &error)
    {
        for (QProcess *program : {&mServer, &mWindowManager})
            program->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        // The server takes the first free display and writes its number.
        mServer.start(QStringLiteral("Xvfb"),
                      QStringList{"-displayfd", "1", "-screen", "0", "1024x800x24", "-nolisten", "tcp"});
        const bool numbered = QTest::qWaitFor(
            [this] { return mServer.canReadLine() || mServer.state() == QProcess::NotRunning; }, 10000);
        if (!numbered || !mServer.canReadLine()) {
            error = QStringLiteral("Xvfb gave no display: ") + QString::fromLocal8Bit(mServer.readAllStandardError());
            return QString();
        }
        const QString display = QLatin1Char(':') + QString::fromLatin1(mServer.readLine().trimmed());

        // The window manager runs its start-up command once it manages the screen; its own
        // settings are the installed ones, whatever the user's are.
        const QString ready = folder + QStringLiteral("/ready");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), display);
        for (const char *name : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"})
            env.insert(QString::fromLatin1(name), folder);
        mWindowManager.setProcessEnvironment(env);
        mWindowManager.setProcessChannelMode(QProcess::MergedChannels);
        mWindowManager.start(QStringLiteral("openbox"),
                             QStringList{"--sm-disable", "--startup", QStringLiteral("touch ") + ShellEscaped(ready)});
        if (!QTest::qWaitFor([&ready] { return QFileInfo::exists(ready); }, 10000)) {
            error = QStringLiteral("openbox did not start: ") + QString::fromLocal8Bit(mWindowManager.readAll());
            return QString();
        }
        return display;
    }

private:
    QProcess mServer, mWindowManager;
};

} // namespace

Q_DECLARE_METATYPE(Road)

class TestUpload : public QObject
{
    Q_OBJECT

    QTemporaryDir mDir;
    QString mRecord;     // where the recording loader writes its arguments
    QString mRecorder;   // the recording loader's script text
    QString mFile;       // an accepted system file

    App *app() { return App::instance(); }

    bool makeLoader(const QString &path, const QByteArray &body)
    {
        app()->qlodPath = path;
        return TestFiles::MakeScript(path, body);
    }

    // The arguments the recording loader received, each as its bytes.
    QList<QByteArray> recorded()
    {
        QFile file(mRecord);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QList<QByteArray> args = file.readAll().split('\0');
        args.removeLast();   // after the last terminator
        return args;
    }

    void upload(winMain *window, Road road)
    {
        switch (road) {
        case Road::RAMButton: QTest::mouseClick(window->btnUploadToRAM, Qt::LeftButton); break;
        case Road::EEPROMButton: QTest::mouseClick(window->btnUploadToEEPROM, Qt::LeftButton); break;
        case Road::RAMMenu: QVERIFY(Menus::Dispatch(window->SystemUploadtoRAM())); break;
        case Road::EEPROMMenu: QVERIFY(Menus::Dispatch(window->SystemUploadtoEEPROM())); break;
        case Road::RAMShortcut: QTest::keyClick(window, Qt::Key_U, Qt::ControlModifier); break;
        case Road::EEPROMShortcut: QTest::keyClick(window, Qt::Key_U, Qt::ControlModifier | Qt::ShiftModifier); break;
        }
    }

private slots:
    void initTestCase()
    {
        QVERIFY(mDir.isValid());
        // A command that got out of its quotes would run here, in the child's folder.
        QVERIFY(QDir::setCurrent(mDir.path()));
        Menus::SetApplicationMenuBar(MenuBar1::instance());
        mRecord = mDir.filePath(QStringLiteral("argv.rec"));
        mRecorder = QStringLiteral("for a in \"$@\"; do printf '%s\\0' \"$a\"; done > ") + ShellEscaped(mRecord)
                    + QStringLiteral("\nprintf 'first line\\nsecond line\\n'\n");
        mFile = mDir.filePath(QStringLiteral("images/system.bsf"));
        QVERIFY(TestFiles::MakeFile(mFile, 32768));
    }

    void init()
    {
        app()->Ports.clear();
        app()->PortPaths.clear();
        for (int i = 0; i < 3; ++i) {
            app()->Ports.append({QStringLiteral("ttyS%1").arg(i), QStringLiteral("/dev/ttyS%1").arg(i)});
            app()->PortPaths.append(QStringLiteral("/dev/ttyS%1").arg(i));
        }
        app()->PortNames = app()->PortPaths;
        app()->TargetPort = 1;
        QVERIFY(makeLoader(mDir.filePath(QStringLiteral("tools/qlod.osx")), mRecorder.toUtf8()));
        QFile::remove(mRecord);
        QFile::remove(mDir.filePath(QStringLiteral("pwned")));
    }

    void cleanup() { TestWindows::CloseAll(); }

    void shellEscaped_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("escaped");
        QTest::newRow("loader") << "/Volumes/Tools/qlod.osx" << "/Volumes/Tools/qlod.osx";
        QTest::newRow("device") << "/dev/cu.usbserial-A1" << "/dev/cu.usbserial-A1";
        QTest::newRow("file") << "/Users/dev/images/system.bsf" << "/Users/dev/images/system.bsf";
        QTest::newRow("plain marks") << "/a_b+c,d:e@f%g" << "/a_b+c,d:e@f%g";
        QTest::newRow("blank") << "/a b" << "'/a b'";
        QTest::newRow("single quote") << "/it's" << "'/it'\\''s'";
        QTest::newRow("equals") << "/x=y" << "'/x=y'";
        QTest::newRow("tilde") << "~/x" << "'~/x'";
        QTest::newRow("non-ASCII") << "/\u00fc" << "'/\u00fc'";
        QTest::newRow("empty") << "" << "''";
    }
    void shellEscaped()
    {
        QFETCH(QString, path);
        QFETCH(QString, escaped);
        QCOMPARE(ShellEscaped(path), escaped);
    }

    // The five pieces and nothing else, from the buttons, the menu and the shortcuts.
    void commandLine_data()
    {
        QTest::addColumn<Road>("road");
        QTest::addColumn<QString>("mode");
        QTest::newRow("RAM button") << Road::RAMButton << "-p1";
        QTest::newRow("EEPROM button") << Road::EEPROMButton << "-p3";
        QTest::newRow("RAM menu") << Road::RAMMenu << "-p1";
        QTest::newRow("EEPROM menu") << Road::EEPROMMenu << "-p3";
        QTest::newRow("Ctrl+U") << Road::RAMShortcut << "-p1";
        QTest::newRow("Ctrl+Shift+U") << Road::EEPROMShortcut << "-p3";
    }
    void commandLine()
    {
        QFETCH(Road, road);
        QFETCH(QString, mode);
        winMain *window = TestWindows::OpenMainWindow();
        ScriptedDialogs user;
        window->ReadFolderItem(mFile);
        upload(window, road);

        QCOMPARE(window->WinShell->program(), QStringLiteral("/bin/sh"));
        QCOMPARE(window->WinShell->arguments(),
                 (QStringList{"-c", app()->qlodPath + " -d /dev/ttyS1 " + mode + QLatin1Char(' ') + mFile}));
        QCOMPARE(recorded(), (QList<QByteArray>{"-d", "/dev/ttyS1", mode.toUtf8(), mFile.toUtf8()}));
        QCOMPARE(user.boxes.size(), 1);
    }

    // Nothing is kept from one upload to the next: the port chosen in between is used.
    void portChosenBetweenUploads()
    {
        winMain *window = TestWindows::OpenMainWindow();
        ScriptedDialogs user;
        window->ReadFolderItem(mFile);
        QTest::mouseClick(window->btnUploadToRAM, Qt::LeftButton);
        QCOMPARE(recorded().value(1), QByteArray("/dev/ttyS1"));
        window->popPort->setCurrentIndex(2);
        QTest::mouseClick(window->btnUploadToRAM, Qt::LeftButton);
        QCOMPARE(recorded().value(1), QByteArray("/dev/ttyS2"));
    }

    // Each of the three paths reaches the loader as one argument, byte for byte; nothing
    // in them runs; the file field shows the escaped text the command line holds.
    void hostilePaths_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("decoy");   // a name that the name, read as a pattern, matches
        QTest::newRow("blanks") << " a  b " << "";
        QTest::newRow("quotes") << "it's \"q\"" << "";
        QTest::newRow("command substitution") << "$(touch pwned)" << "";
        QTest::newRow("backticks") << "`touch pwned`" << "";
        QTest::newRow("semicolon") << "x; touch pwned" << "";
        QTest::newRow("ampersand") << "x & touch pwned &" << "";
        QTest::newRow("pipe") << "x | touch pwned" << "";
        QTest::newRow("glob") << "*" << "";
        QTest::newRow("brackets") << "img[1]" << "img1";
        QTest::newRow("question mark") << "img?" << "imgX";
        QTest::newRow("newline") << "a\ntouch pwned" << "";
        QTest::newRow("leading dash") << "-rf x" << "";
        QTest::newRow("variables and backslash") << "$HOME ${PATH} \\n" << "";
        QTest::newRow("non-ASCII") << "syst\u00e8me \u00fc\u4e2d" << "";
    }
    void hostilePaths()
    {
        QFETCH(QString, name);
        QFETCH(QString, decoy);
        const QString folder = mDir.filePath(QStringLiteral("hostile/") + name);
        const QString file = folder + QLatin1Char('/') + name + QStringLiteral(".bsf");
        const QString device = QStringLiteral("/dev/") + name;
        QVERIFY(TestFiles::MakeFile(file, 32768));
        // Files for a pattern to find: a path the shell expanded would name one of them.
        QVERIFY(TestFiles::MakeFile(folder + QStringLiteral("/decoy.bsf"), 1));
        if (!decoy.isEmpty())
            QVERIFY(TestFiles::MakeFile(mDir.filePath(QStringLiteral("hostile/%1/%1.bsf").arg(decoy)), 32768));
        QVERIFY(makeLoader(folder + QStringLiteral("/qlod.osx"), mRecorder.toUtf8()));
        app()->PortPaths[1] = device;

        winMain *window = TestWindows::OpenMainWindow();
        ScriptedDialogs user;
        window->ReadFolderItem(file);
        QCOMPARE(window->txtFile->toPlainText(), ShellEscaped(file));
        QTest::mouseClick(window->btnUploadToEEPROM, Qt::LeftButton);

        QCOMPARE(recorded(), (QList<QByteArray>{"-d", device.toUtf8(), "-p3", file.toUtf8()}));
        QVERIFY(!QFileInfo::exists(mDir.filePath(QStringLiteral("pwned"))));
        const QString line = window->WinShell->arguments().value(1);
        QCOMPARE(line, ShellEscaped(app()->qlodPath) + " -d " + ShellEscaped(device) + " -p3 "
                           + window->txtFile->toPlainText());
        QCOMPARE(user.boxes.size(), 1);
        QCOMPARE(user.boxes.at(0).code, Dialogs::MB_OK);
    }

    // What the user sees after the loader ends; the file and port stay as they were.
    void outcomes_data()
    {
        QTest::addColumn<QByteArray>("loader");   // the script; empty: no loader at that path
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("shellStarts");   // false: no file can be opened, so /bin/sh cannot start
        const int warning = Dialogs::MB_OK + Dialogs::MB_IconCaution;
        QTest::newRow("status 0, two lines") << QByteArray("printf 'first line\\nsecond line\\n'\n")
                                             << "first line\nsecond line\n" << int(Dialogs::MB_OK) << "" << true;
        QTest::newRow("status 0, error output joins")
            << QByteArray("echo out; echo err >&2; echo end\n") << "out\nerr\nend\n" << int(Dialogs::MB_OK) << "" << true;
        QTest::newRow("status 0, no output") << QByteArray("exit 0\n") << "" << int(Dialogs::MB_OK) << "" << true;
        QTest::newRow("status 3 with output")
            << QByteArray("echo 'partly done'; echo failed >&2; exit 3\n") << "Shell Erro\n\nError cod: 3" << warning
            << kWarningTitle << true;
        QTest::newRow("loader not found") << QByteArray() << "Shell Erro\n\nError cod: 127" << warning
                                          << kWarningTitle << true;
        QTest::newRow("loader killed by a signal")
            << QByteArray("echo started; kill -KILL $$\n") << "Shell Erro\n\nError cod: 137" << warning
            << kWarningTitle << true;
        // As when the shell runs the loader in its own place: the shell itself dies.
        QTest::newRow("shell killed by a signal")
            << QByteArray("[ \"$(cat /proc/$PPID/comm)\" = sh ] && kill -KILL $PPID\nexit 0\n")
            << "Shell Erro\n\nError cod: 137" << warning << kWarningTitle << true;
        // Its input is empty: a loader that asks a question gets no answer and goes on.
        QTest::newRow("loader reads its input")
            << QByteArray("printf 'Overwrite? '; timeout 5 cat; echo \"input ended: $?\"\n")
            << "Overwrite? input ended: 0\n" << int(Dialogs::MB_OK) << "" << true;
        QTest::newRow("shell cannot start") << QByteArray("exit 0\n") << "Shell Erro\n\nError cod: -1" << warning
                                            << kWarningTitle << false;
    }
    void outcomes()
    {
        QFETCH(QByteArray, loader);
        QFETCH(QString, text);
        QFETCH(int, code);
        QFETCH(QString, title);
        QFETCH(bool, shellStarts);
        if (loader.isEmpty())
            app()->qlodPath = mDir.filePath(QStringLiteral("nowhere/qlod.osx"));
        else
            QVERIFY(makeLoader(mDir.filePath(QStringLiteral("outcome/qlod.osx")), loader));

        winMain *window = TestWindows::OpenMainWindow();
        ScriptedDialogs user;
        window->ReadFolderItem(mFile);
        rlimit files{};
        QCOMPARE(::getrlimit(RLIMIT_NOFILE, &files), 0);
        if (!shellStarts) {
            // Descriptors 0 to 2 only: the pipes and the null device the shell needs cannot be had.
            rlimit none = files;
            none.rlim_cur = 3;
            QCOMPARE(::setrlimit(RLIMIT_NOFILE, &none), 0);
        }
        QTest::mouseClick(window->btnUploadToRAM, Qt::LeftButton);
        QCOMPARE(::setrlimit(RLIMIT_NOFILE, &files), 0);

        QCOMPARE(user.boxes.size(), 1);
        QCOMPARE(user.boxes.at(0).text, text);
        QCOMPARE(user.boxes.at(0).code, code);
        QCOMPARE(user.boxes.at(0).title, title);
        QCOMPARE(window->SystemFile, mFile);
        QCOMPARE(window->popPort->currentIndex(), 1);
        QCOMPARE(enabledStates(window), QList<bool>(9, true));
    }

    // The outcome box itself, as the user gets it: the output as printed, mark-up and all,
    // each line on its own; the box inside the screen, OK in reach, the last line too.
    void realOutcomeBox_data()
    {
        QTest::addColumn<QByteArray>("output");
        QTest::newRow("mark-up in the first line")
            << QByteArray("Wrote <b>32768</b> bytes\nchecked &lt;EEPROM&gt; & <i>RAM</i>\n");
        QTest::newRow("3,000 lines") << thousandsOfLines();
    }
    void realOutcomeBox()
    {
        QFETCH(QByteArray, output);
        QVERIFY(makeLoader(mDir.filePath(QStringLiteral("printing/qlod.osx")), "cat <<'END'\n" + output + "END\n"));
        winMain *window = TestWindows::OpenMainWindow();
        window->ReadFolderItem(mFile);

        struct {
            QString text, title;
            bool plain = false, inScreen = false, okInBox = false, lastLineShown = false, closedByOk = false;
        } seen;
        const bool shown = TestWindows::AnswerModal(
            [window] { QTest::mouseClick(window->btnUploadToRAM, Qt::LeftButton); },
            [&seen](QWidget *box) {
                seen.title = box->windowTitle();
                seen.inScreen = box->screen()->availableGeometry().contains(box->frameGeometry());
                if (auto *edit = box->findChild<QPlainTextEdit *>()) {
                    seen.text = edit->toPlainText();
                    seen.plain = true;
                    edit->verticalScrollBar()->setValue(edit->verticalScrollBar()->maximum());
                    QTextCursor last(edit->document()->lastBlock().previous());
                    seen.lastLineShown = edit->viewport()->rect().contains(edit->cursorRect(last));
                } else if (auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"))) {
                    seen.text = label->text();
                    seen.plain = label->textFormat() == Qt::PlainText;
                    seen.lastLineShown = box->rect().contains(QRect(label->mapTo(box, QPoint()), label->size()));
                }
                auto *buttons = box->findChild<QDialogButtonBox *>();
                QPushButton *ok = buttons ? buttons->button(QDialogButtonBox::Ok) : nullptr;
                if (!ok || buttons->buttons().size() != 1) {
                    box->close();
                    return;
                }
                seen.okInBox = ok->isVisible() && box->rect().contains(QRect(ok->mapTo(box, QPoint()), ok->size()));
                QTest::mouseClick(ok, Qt::LeftButton);
                seen.closedByOk = !box->isVisible();
                box->close();   // so that a box OK does not close fails rather than waits
            });

        QVERIFY(shown);
        QCOMPARE(seen.text, QString::fromUtf8(output));
        QVERIFY(seen.plain);
        QCOMPARE(seen.title, QString());
        QVERIFY(seen.inScreen);
        QVERIFY(seen.okInBox);
        QVERIFY(seen.closedByOk);
        QVERIFY(seen.lastLineShown);
        QVERIFY(!QApplication::activeModalWidget());
        QCOMPARE(enabledStates(window), QList<bool>(9, true));
    }

    // Where the long box goes, its frame taken into account: as large as the room, the frame
    // inside the area and centred to the pixel, on screens left of or above the primary one too.
    void fittedGeometry_data()
    {
        QTest::addColumn<QSize>("wanted");
        QTest::addColumn<QRect>("area");
        QTest::addColumn<QMargins>("frame");
        QTest::newRow("area at 0,0") << QSize(700, 800) << QRect(0, 0, 1024, 800) << QMargins(1, 22, 1, 1);
        QTest::newRow("negative y, odd height, odd frame")
            << QSize(700, 801) << QRect(0, -801, 1024, 801) << QMargins(1, 22, 1, 1);
        QTest::newRow("negative x, odd width") << QSize(1279, 600) << QRect(-1279, 0, 1279, 1024)
                                               << QMargins(2, 21, 3, 2);
        QTest::newRow("wanted larger than the room")
            << QSize(5000, 5000) << QRect(-1023, -767, 1023, 767) << QMargins(4, 25, 5, 4);
        QTest::newRow("no frame") << QSize(641, 2000) << QRect(-1280, -1024, 1280, 1024) << QMargins();
    }
    void fittedGeometry()
    {
        QFETCH(QSize, wanted);
        QFETCH(QRect, area);
        QFETCH(QMargins, frame);
        const QRect box = Dialogs::FittedGeometry(wanted, area, frame);
        const QRect framed = box.marginsAdded(frame);
        QString figures;
        QDebug(&figures) << "box" << box << "framed" << framed;
        QCOMPARE(box.size(), wanted.boundedTo(area.marginsRemoved(frame).size()));
        QVERIFY2(area.contains(framed), qPrintable(figures));
        const int left = framed.left() - area.left(), right = area.right() - framed.right();
        const int top = framed.top() - area.top(), bottom = area.bottom() - framed.bottom();
        QVERIFY2(qAbs(left - right) <= 1 && qAbs(top - bottom) <= 1, qPrintable(figures));
    }

    // A window manager frames the box only after it is shown: framed, the box, its frame and
    // OK still lie inside the screen, and the frame takes the screen's whole height.
    void longOutcomeBoxFramed()
    {
        if (!qEnvironmentVariableIsSet("BRENIK_TEST_FRAMING_DISPLAY")) {
            if (!FramingDisplay::Installed())
                QSKIP("Xvfb or openbox is not installed");
            QTemporaryDir folder;
            QVERIFY(folder.isValid());
            FramingDisplay framing;
            QString error;
            const QString display = framing.Start(folder.path(), error);
            QVERIFY2(!display.isEmpty(), qPrintable(error));
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("DISPLAY"), display);
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
            env.insert(QStringLiteral("BRENIK_TEST_FRAMING_DISPLAY"), display);
            ChildTest::RunCurrentTest(QStringLiteral("env"), {}, env, "env is missing");
            return;
        }
        QVERIFY(makeLoader(mDir.filePath(QStringLiteral("printing/qlod.osx")),
                           "cat <<'END'\n" + thousandsOfLines() + "END\n"));
        winMain *window = TestWindows::OpenMainWindow();
        window->ReadFolderItem(mFile);

        struct {
            QRect area, frame, ok;
            QMargins margins;
            QPoint put, stayed, restored;
            bool fitted = false, moveReported = false, minimised = false, shownAgain = false, closedByOk = false;
        } seen;
        const bool shown = TestWindows::AnswerModal(
            [window] { QTest::mouseClick(window->btnUploadToRAM, Qt::LeftButton); },
            [&seen](QWidget *box) {
                QWindow *handle = box->windowHandle();
                seen.area = box->screen()->availableGeometry();
                seen.fitted = QTest::qWaitFor(
                    [&] {
                        return !handle->frameMargins().isNull()
                               && handle->frameGeometry().height() == seen.area.height();
                    },
                    5000);
                seen.margins = handle->frameMargins();
                seen.frame = handle->frameGeometry();
                auto *buttons = box->findChild<QDialogButtonBox *>();
                QPushButton *ok = buttons ? buttons->button(QDialogButtonBox::Ok) : nullptr;
                if (ok)
                    seen.ok = QRect(ok->mapToGlobal(QPoint()), ok->size());
                if (seen.fitted) {
                    // Moved by the user, it stays where it was put, once the window manager has
                    // moved it there and said so.
                    WindowMoves moves(handle);
                    seen.put = seen.frame.topLeft() - QPoint(seen.frame.left() / 2, 0);
                    box->move(seen.put);
                    seen.moveReported = QTest::qWaitFor([&moves] { return moves.count > 0; }, 5000);
                    QCoreApplication::processEvents();
                    seen.stayed = handle->framePosition();

                    // Minimised and restored, it comes back where it was put, not where it was
                    // first fitted: each step once the window manager has unmapped the box, or
                    // mapped it again, and a little longer for a move it might still make.
                    box->showMinimized();
                    seen.minimised = QTest::qWaitFor([handle] { return !handle->isExposed(); }, 5000);
                    box->showNormal();
                    seen.shownAgain = QTest::qWaitFor([handle] { return handle->isExposed(); }, 5000);
                    QTest::qWait(200);
                    seen.restored = handle->framePosition();
                }
                if (ok) {
                    QTest::mouseClick(ok, Qt::LeftButton);
                    seen.closedByOk = !box->isVisible();
                }
                box->close();
            });

        QVERIFY(shown);
        QString figures;
        QDebug(&figures) << "frame" << seen.frame << seen.margins << "OK" << seen.ok << "area" << seen.area;
        QVERIFY2(!seen.margins.isNull(), qPrintable(figures));
        QVERIFY2(seen.fitted, qPrintable(figures));
        QVERIFY2(seen.area.contains(seen.frame), qPrintable(figures));
        QVERIFY2(seen.area.contains(seen.ok), qPrintable(figures));
        QVERIFY(seen.moveReported);
        QCOMPARE(seen.stayed, seen.put);
        QVERIFY(seen.minimised);
        QVERIFY(seen.shownAgain);
        QCOMPARE(seen.restored, seen.put);
        QVERIFY(seen.closedByOk);
    }

    // The wait for the loader has no end of its own. Run on a clock a hundred times fast
    // (the loader's too), a loader that takes a minute still has its status reported.
    void loaderOutlastsAnyTimeLimit()
    {
        if (!qEnvironmentVariableIsSet("FAKETIME")) {
            ChildTest::RunCurrentTest(QStringLiteral("faketime"), {QStringLiteral("-f"), QStringLiteral("+0 x100")},
                                      QProcessEnvironment::systemEnvironment(), "faketime is missing");
            return;
        }
        QVERIFY(makeLoader(mDir.filePath(QStringLiteral("slow/qlod.osx")), "sleep 60\nexit 4\n"));
        winMain *window = TestWindows::OpenMainWindow();
        ScriptedDialogs user;
        window->ReadFolderItem(mFile);
        QTest::mouseClick(window->btnUploadToRAM, Qt::LeftButton);
        QCOMPARE(user.boxes.size(), 1);
        QCOMPARE(user.boxes.at(0).text, QStringLiteral("Shell Erro\n\nError cod: 4"));
    }

    // A button upload shows the nine controls disabled on the screen before the loader
    // starts and enabled again after it; a menu upload leaves them as they are.
    void controlsWhileTheLoaderRuns_data()
    {
        QTest::addColumn<Road>("road");
        QTest::addColumn<bool>("locked");
        QTest::newRow("RAM button") << Road::RAMButton << true;
        QTest::newRow("EEPROM button") << Road::EEPROMButton << true;
        QTest::newRow("RAM menu") << Road::RAMMenu << false;
        QTest::newRow("EEPROM menu") << Road::EEPROMMenu << false;
    }
    void controlsWhileTheLoaderRuns()
    {
        QFETCH(Road, road);
        QFETCH(bool, locked);
        winMain *window = TestWindows::OpenMainWindow();
        ScriptedDialogs user;
        window->ReadFolderItem(mFile);
        QVERIFY(QTest::qWaitForWindowExposed(window));

        // How the window looks with the nine disabled, and with them enabled.
        for (QWidget *control : nineControls(window))
            control->setEnabled(false);
        window->repaint();
        const QImage disabledLook = onScreen(window);
        for (QWidget *control : nineControls(window))
            control->setEnabled(true);
        window->repaint();
        const QImage enabledLook = onScreen(window);
        QVERIFY(disabledLook != enabledLook);

        QList<bool> statesAtStart;
        QImage lookAtStart;
        connect(window->WinShell, &QProcess::started, this, [&] {
            statesAtStart = enabledStates(window);
            lookAtStart = onScreen(window);
        });
        upload(window, road);

        QCOMPARE(statesAtStart, QList<bool>(9, !locked));
        QVERIFY(lookAtStart == (locked ? disabledLook : enabledLook));
        QCOMPARE(user.boxes.size(), 1);
        QCOMPARE(enabledStates(window), QList<bool>(9, true));
        QVERIFY(onScreen(window) == enabledLook);
    }

    // The stand-in as the program runs it, with a path that needs quoting.
    void standInFromTheWindow()
    {
        app()->qlodPath = qEnvironmentVariable("BRENIK_TEST_SOURCE_DIR") + QStringLiteral("/tools/qlod.osx");
        QVERIFY2(QFileInfo::exists(app()->qlodPath), "BRENIK_TEST_SOURCE_DIR names the source tree");
        const QString file = mDir.filePath(QStringLiteral("it's mine.bsf"));
        QVERIFY(TestFiles::MakeFile(file, 32768));
        winMain *window = TestWindows::OpenMainWindow();
        ScriptedDialogs user;
        window->ReadFolderItem(file);
        QTest::mouseClick(window->btnUploadToEEPROM, Qt::LeftButton);
        QCOMPARE(user.boxes.size(), 1);
        QCOMPARE(user.boxes.at(0).text, QStringLiteral("Loading ") + file
                                            + QStringLiteral("\ninto EEPROM through /dev/ttyS1 (stand-in loader: "
                                                             "nothing was sent)\n"));
    }

    // The stand-in loader that the build puts beside the program sends nothing, says what
    // it would do, and refuses a command line that the program would never give.
    void standInLoader_data()
    {
        QTest::addColumn<QStringList>("arguments");   // FILE stands for a readable system file
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("output");
        QTest::newRow("RAM") << QStringList{"-d", "/dev/ttyS0", "-p1", "FILE"} << 0
                             << "Loading FILE\ninto RAM through /dev/ttyS0 (stand-in loader: nothing was sent)\n";
        QTest::newRow("EEPROM") << QStringList{"-d", "/dev/x y", "-p3", "FILE"} << 0
                                << "Loading FILE\ninto EEPROM through /dev/x y (stand-in loader: nothing was sent)\n";
        QTest::newRow("no arguments") << QStringList{} << 2 << "";
        QTest::newRow("no device") << QStringList{"-p1", "FILE"} << 2 << "";
        QTest::newRow("empty device") << QStringList{"-d", "", "-p1", "FILE"} << 2 << "";
        QTest::newRow("unknown mode") << QStringList{"-d", "/dev/ttyS0", "-p2", "FILE"} << 2 << "";
        QTest::newRow("one too many") << QStringList{"-d", "/dev/ttyS0", "-p1", "FILE", "FILE"} << 2 << "";
        QTest::newRow("unreadable file") << QStringList{"-d", "/dev/ttyS0", "-p1", "/nonexistent.bsf"} << 3 << "";
    }
    void standInLoader()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, status);
        QFETCH(QString, output);
        const QString file = mDir.filePath(QStringLiteral("stand in/a\\nb.bsf"));
        QVERIFY(TestFiles::MakeFile(file, 32768));
        arguments.replaceInStrings(QStringLiteral("FILE"), file);
        output.replace(QStringLiteral("FILE"), file);

        const QString standIn = qEnvironmentVariable("BRENIK_TEST_SOURCE_DIR") + QStringLiteral("/tools/qlod.osx");
        QVERIFY2(QFileInfo::exists(standIn), "BRENIK_TEST_SOURCE_DIR names the source tree");
        QProcess loader;
        loader.start(QStringLiteral("/bin/sh"), QStringList{standIn} + arguments);
        QVERIFY(loader.waitForFinished(-1));
        QCOMPARE(loader.exitStatus(), QProcess::NormalExit);
        QCOMPARE(loader.exitCode(), status);
        QCOMPARE(QString::fromUtf8(loader.readAllStandardOutput()), output);
        if (status != 0)
            QVERIFY(!loader.readAllStandardError().isEmpty());
    }
};

int main(int argc, char **argv)
{
    QStandardPaths::setTestModeEnabled(true);
    App app(argc, argv);
    TestUpload test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_upload.moc"
