// What every window shares in its look: the splash as a splash screen that message boxes
// stay in front of, the application icon, message boxes wide enough to read, the fonts under
// one meaning everywhere, text areas with a visible border and focus ring, and the main
// window's controls dimmed while it is inactive.
#include <QLabel>
#include <QMessageBox>
#include <QTextEdit>
#include <QtTest>

#include "core/App.h"
#include "platform/Dialogs.h"
#include "support/Windows.h"
#include "ui/AboutWindow.h"
#include "ui/Pictures.h"
#include "ui/WinSplash.h"
#include "ui/WindowKit.h"
#include "ui/winHelp.h"
#include "ui/winMain.h"
#include "ui/winPrefs.h"

namespace {

struct ShownBox {
    bool seen = false;
    QWidget *parent = nullptr;
    int width = 0;
    int explanationLines = 0;   // lines of the informative text at the width it was given
    bool plainText = false;     // headline and explanation both shown as plain text
    QRect geometry;             // where it was put on the screen
};

// Shows a real message box or dialog through the seam and, once it is up, notes what it
// looks like and closes it with Escape.
template <class Show>
ShownBox showAndLook(Show show)
{
    ShownBox shown;
    TestWindows::AnswerModal(show, [&shown](QWidget *window) {
        auto *box = qobject_cast<QMessageBox *>(window);
        if (!box) {
            window->close();
            return;
        }
        shown.seen = true;
        shown.parent = box->parentWidget();
        shown.width = box->width();
        shown.geometry = box->geometry();
        shown.plainText = true;
        for (const char *name : {"qt_msgbox_label", "qt_msgbox_informativelabel"})
            if (auto *label = box->findChild<QLabel *>(QLatin1String(name)))
                shown.plainText = shown.plainText && label->textFormat() == Qt::PlainText;
        if (auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel"))) {
            const QFontMetrics metrics(label->font());
            const QRect text = metrics.boundingRect(QRect(0, 0, label->width(), 10000),
                                                    int(label->alignment()) | Qt::TextWordWrap, label->text());
            shown.explanationLines = text.height() / metrics.lineSpacing();
        }
        box->reject();
    });
    return shown;
}

Dialogs::MessageDialogRequest noTargetDialog()
{
    Dialogs::MessageDialogRequest dialog;
    dialog.icon = Dialogs::Icon::Caution;
    dialog.message = QStringLiteral("No System was detected.");
    dialog.explanation = QStringLiteral("Make sure the the system is powered and connected properly.")
                         + Dialogs::EndOfLine() + QStringLiteral(" Press \"Continue\" to manually select a port.");
    dialog.action = {QStringLiteral("Continue"), true};
    dialog.cancel = {QStringLiteral("Quit"), true};
    return dialog;
}

// The window of that class, shown as the program shows it and, but for the splash, in front.
QWidget *shownWindow(const QString &name)
{
    QWidget *window = nullptr;
    if (name == QLatin1String("winMain")) {
        winMain *main = winMain::instance();
        main->Open();
        window = main;
    } else if (name == QLatin1String("WinSplash")) {
        auto *splash = new WinSplash;
        splash->setAttribute(Qt::WA_DeleteOnClose);
        splash->Show(true);
        return splash;
    } else if (name == QLatin1String("AboutWindow")) {
        AboutWindow::instance()->Show(true);
        window = AboutWindow::instance();
    } else if (name == QLatin1String("winHelp")) {
        winHelp::instance()->Show();
        window = winHelp::instance();
    } else if (name == QLatin1String("winPrefs")) {
        winPrefs::instance()->ShowSheet(nullptr);
        window = winPrefs::instance();
    }
    window->activateWindow();
    TestWindows::WaitUntilActive(window, qPrintable(name));
    return window;
}

// The darkest grey in a picture of the widget: the colour of its text where it has text.
int darkest(QWidget *widget)
{
    const QImage image = widget->grab().toImage();
    int result = 255;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            result = qMin(result, qGray(image.pixel(x, y)));
    return result;
}

} // namespace

class TestLook : public QObject
{
    Q_OBJECT

private slots:
    void splashIsASplashScreen();
    void boxesAtStartUpStayInFrontOfTheSplash_data();
    void boxesAtStartUpStayInFrontOfTheSplash();
    void boxesAtStartUpGoWhereEveryBoxGoes_data();
    void boxesAtStartUpGoWhereEveryBoxGoes();
    void messageBoxesHaveAReadableWidth();
    void messageBoxesShowTheirTextAsItStands();
    void everyWindowShowsTheApplicationIcon();
    void smallSystemFontIsTheSystemFontTwoPointsSmaller_data();
    void smallSystemFontIsTheSystemFontTwoPointsSmaller();
    void fontsMeanTheSameInEveryWindow_data();
    void fontsMeanTheSameInEveryWindow();
    void textAreasShowABorderAndAFocusRing_data();
    void textAreasShowABorderAndAFocusRing();
    void textAreasHideTheirSelectionWhileInactive_data();
    void textAreasHideTheirSelectionWhileInactive();
    void mainWindowDimsWhileInactive_data();
    void mainWindowDimsWhileInactive();
    void cleanup();
};

void TestLook::cleanup()
{
    TestWindows::CloseAll();
}

void TestLook::splashIsASplashScreen()
{
    WinSplash splash;
    QCOMPARE(splash.windowType(), Qt::SplashScreen);
    QVERIFY(splash.windowFlags().testFlag(Qt::FramelessWindowHint));
    QVERIFY(splash.windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
}

void TestLook::boxesAtStartUpStayInFrontOfTheSplash_data()
{
    QTest::addColumn<bool>("messageDialog");
    QTest::newRow("reset question (message box)") << false;
    QTest::newRow("no-target dialog (message dialog)") << true;
}

void TestLook::boxesAtStartUpStayInFrontOfTheSplash()
{
    QFETCH(bool, messageDialog);
    WinSplash splash;
    splash.Show(true);
    QVERIFY(QTest::qWaitForWindowExposed(&splash));
    // As on a desktop, where the splash never becomes the active window (offscreen it does).
    QApplication::setActiveWindow(nullptr);

    const ShownBox shown = showAndLook([messageDialog] {
        if (messageDialog)
            Dialogs::ShowMessageDialog(noTargetDialog());
        else
            Dialogs::MsgBox(QStringLiteral("Do you want to revert to the application default settings?"),
                            Dialogs::MB_OKCancel + Dialogs::MB_IconQuestion);
    });
    QVERIFY(shown.seen);
    // A box is kept above the window it belongs to.
    QCOMPARE(shown.parent, &splash);

    // Once the splash is gone, a box has no parent to hang on.
    splash.close();
    QVERIFY(!showAndLook([] { Dialogs::MsgBox(QStringLiteral("Later")); }).parent);
}

void TestLook::boxesAtStartUpGoWhereEveryBoxGoes_data()
{
    boxesAtStartUpStayInFrontOfTheSplash_data();
}

// A box over the splash is centred on the splash, and at start-up it comes up before a window
// manager has said where it put the splash: it must still land centred on the screen, where
// the same box lands once the splash has closed.
void TestLook::boxesAtStartUpGoWhereEveryBoxGoes()
{
    QFETCH(bool, messageDialog);
    const auto show = [messageDialog] {
        if (messageDialog)
            Dialogs::ShowMessageDialog(noTargetDialog());
        else
            Dialogs::MsgBox(QStringLiteral("Do you want to revert to the application default settings?"),
                            Dialogs::MB_OKCancel + Dialogs::MB_IconQuestion);
    };

    // As at start-up: the box comes up while the splash has only just been shown.
    auto *splash = new WinSplash;
    splash->setAttribute(Qt::WA_DeleteOnClose);
    splash->Show(true);
    QApplication::setActiveWindow(nullptr);
    const ShownBox overSplash = showAndLook(show);
    QVERIFY(overSplash.seen);
    QCOMPARE(overSplash.parent, splash);

    splash->close();
    const ShownBox alone = showAndLook(show);
    QVERIFY(alone.seen);
    QVERIFY(!alone.parent);
    QCOMPARE(overSplash.geometry, alone.geometry);
    QCOMPARE(alone.geometry.center(), QGuiApplication::primaryScreen()->availableGeometry().center());
}

void TestLook::messageBoxesHaveAReadableWidth()
{
    const int readable = QFontMetrics(QApplication::font("QMessageBox")).averageCharWidth() * 60;

    const ShownBox dialog = showAndLook([] { Dialogs::ShowMessageDialog(noTargetDialog()); });
    QVERIFY(dialog.seen);
    QVERIFY2(dialog.width >= readable, qPrintable(QString::number(dialog.width)));
    // Its two lines, neither broken.
    QCOMPARE(dialog.explanationLines, 2);

    const ShownBox box = showAndLook([] { Dialogs::MsgBox(QStringLiteral("qlod.osx not found.")); });
    QVERIFY(box.seen);
    QVERIFY2(box.width >= readable, qPrintable(QString::number(box.width)));
}

// Text that looks like mark-up (from a loader, a server or a file name) is not rendered.
void TestLook::messageBoxesShowTheirTextAsItStands()
{
    Dialogs::MessageDialogRequest request = noTargetDialog();
    request.message = QStringLiteral("Wrote <b>1</b> &lt;x&gt;");
    request.explanation = QStringLiteral("<i>Your</i> version\nNew <br> version");
    const ShownBox dialog = showAndLook([request] { Dialogs::ShowMessageDialog(request); });
    QVERIFY(dialog.seen);
    QVERIFY(dialog.plainText);

    const ShownBox box = showAndLook([] { Dialogs::MsgBox(QStringLiteral("<b>bold</b>\n&amp;")); });
    QVERIFY(box.seen);
    QVERIFY(box.plainText);
}

void TestLook::everyWindowShowsTheApplicationIcon()
{
    const QIcon icon = QApplication::windowIcon();
    QVERIFY(!icon.isNull());
    QCOMPARE(icon.pixmap(64, 64).toImage(), AboutIcon().toImage());

    WinSplash splash;
    QCOMPARE(splash.windowIcon().cacheKey(), icon.cacheKey());
    QWidget window;
    QCOMPARE(window.windowIcon().cacheKey(), icon.cacheKey());
}

void TestLook::smallSystemFontIsTheSystemFontTwoPointsSmaller_data()
{
    QTest::addColumn<qreal>("system");
    QTest::addColumn<qreal>("small");
    QTest::newRow("13 points") << 13.0 << 11.0;
    QTest::newRow("9 points") << 9.0 << 7.0;
    QTest::newRow("8 points: never below 7") << 8.0 << 7.0;
}

void TestLook::smallSystemFontIsTheSystemFontTwoPointsSmaller()
{
    QFETCH(qreal, system);
    QFETCH(qreal, small);
    const QFont before = QApplication::font();
    QFont font = before;
    font.setPointSizeF(system);
    QApplication::setFont(font);
    const QFont smallFont = SmallSystemFont();
    QApplication::setFont(before);

    QCOMPARE(smallFont.family(), font.family());
    QCOMPARE(smallFont.pointSizeF(), small);
    QVERIFY(!smallFont.bold() && !smallFont.italic());
}

// Each control's font by the name its window gives it: "system" or "small", at that font's
// own size in points (0), at a size of its own drawn one pixel a point, or fitted (-1, not
// compared).
void TestLook::fontsMeanTheSameInEveryWindow_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("bold");
    QTest::addColumn<bool>("italic");
    QTest::newRow("main label") << "winMain" << "labVersion" << "system" << 0 << false << false;
    QTest::newRow("main version field") << "winMain" << "txtVersion" << "small" << 0 << false << true;
    QTest::newRow("main port pop-up") << "winMain" << "popPort" << "small" << 0 << false << true;
    QTest::newRow("main bevel button") << "winMain" << "btnLoadFile" << "system" << 0 << false << false;
    QTest::newRow("splash name") << "WinSplash" << "StatAppName" << "system" << -1 << true << false;
    QTest::newRow("splash version") << "WinSplash" << "StatAppVersion" << "small" << 12 << true << false;
    QTest::newRow("splash copyright") << "WinSplash" << "StatAppCopyright" << "small" << 0 << false << false;
    QTest::newRow("splash activity") << "WinSplash" << "StatActivity" << "small" << 0 << true << false;
    QTest::newRow("About name") << "AboutWindow" << "StatAppName" << "system" << 14 << true << false;
    QTest::newRow("About version") << "AboutWindow" << "StatAppVersion" << "system" << 10 << false << false;
    QTest::newRow("About copyright") << "AboutWindow" << "StatAppCopyright" << "system" << 10 << false << false;
    QTest::newRow("About credits") << "AboutWindow" << "EditAppCredits" << "system" << 12 << false << false;
    QTest::newRow("help text") << "winHelp" << "HelpField" << "system" << 12 << false << false;
    QTest::newRow("preferences label") << "winPrefs" << "lTimeOut" << "system" << 0 << false << false;
}

void TestLook::fontsMeanTheSameInEveryWindow()
{
    QFETCH(QString, window);
    QFETCH(QString, control);
    QFETCH(QString, kind);
    QFETCH(int, size);
    QFETCH(bool, bold);
    QFETCH(bool, italic);

    auto *widget = shownWindow(window)->findChild<QWidget *>(control);
    QVERIFY(widget);
    const QFont expected = kind == QLatin1String("small") ? SmallSystemFont() : SystemFont();
    const QFont font = widget->font();
    QCOMPARE(font.family(), expected.family());
    if (size == 0)
        QCOMPARE(font.pointSizeF(), expected.pointSizeF());
    else if (size > 0)
        QCOMPARE(font.pixelSize(), size);
    QCOMPARE(font.bold(), bold);
    QCOMPARE(font.italic(), italic);
}

void TestLook::textAreasShowABorderAndAFocusRing_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("control");
    QTest::addColumn<bool>("focusRing");
    QTest::newRow("main version field") << "winMain" << "txtVersion" << true;
    QTest::newRow("main file field") << "winMain" << "txtFile" << true;
    QTest::newRow("About credits") << "AboutWindow" << "EditAppCredits" << false;
    QTest::newRow("help text") << "winHelp" << "HelpField" << false;
}

void TestLook::textAreasShowABorderAndAFocusRing()
{
    QFETCH(QString, window);
    QFETCH(QString, control);
    QFETCH(bool, focusRing);

    auto *area = shownWindow(window)->findChild<QTextEdit *>(control);
    QVERIFY(area);
    const QColor fill = area->palette().color(QPalette::Active, QPalette::Base);
    const QColor ring = area->palette().color(QPalette::Active, QPalette::Highlight);
    // The outermost pixel halfway down the left edge.
    const auto edge = [area] {
        const QImage image = area->grab().toImage();
        return QColor(image.pixel(0, image.height() / 2));
    };

    area->clearFocus();
    const QColor border = edge();
    QVERIFY2(qAbs(qGray(border.rgb()) - qGray(fill.rgb())) >= 60, qPrintable(border.name()));

    area->setFocus();
    QVERIFY(area->hasFocus());
    QCOMPARE(edge(), focusRing ? ring : border);
}

void TestLook::textAreasHideTheirSelectionWhileInactive_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("control");
    QTest::newRow("About credits") << "AboutWindow" << "EditAppCredits";
    QTest::newRow("help text") << "winHelp" << "HelpField";
}

void TestLook::textAreasHideTheirSelectionWhileInactive()
{
    QFETCH(QString, window);
    QFETCH(QString, control);
    QWidget *shown = shownWindow(window);
    auto *area = shown->findChild<QTextEdit *>(control);
    QVERIFY(area);
    // Pixels in the colour of the selection, as the window in front shows it.
    const QRgb highlight = area->palette().color(QPalette::Active, QPalette::Highlight).rgb();
    const auto highlighted = [area, highlight] {
        const QImage image = area->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                count += (image.pixel(x, y) & 0xffffff) == (highlight & 0xffffff);
        return count;
    };
    area->setFocus();
    area->selectAll();
    QVERIFY(highlighted() > 1000);

    QApplication::setActiveWindow(nullptr);
    QVERIFY(!shown->isActiveWindow());
    QVERIFY(area->textCursor().hasSelection());
    QCOMPARE(highlighted(), 0);
}

// Controls whose text the active window draws black, and dims while it is inactive.
void TestLook::mainWindowDimsWhileInactive_data()
{
    QTest::addColumn<QString>("control");
    QTest::newRow("label") << "labVersion";
    QTest::newRow("version field") << "txtVersion";
    QTest::newRow("port pop-up") << "popPort";
    QTest::newRow("bevel button") << "btnLoadFile";
}

void TestLook::mainWindowDimsWhileInactive()
{
    QFETCH(QString, control);
    App *app = App::instance();
    app->Ports = {{QStringLiteral("ttyS0"), QStringLiteral("/dev/ttyS0")}};
    app->PortPaths = {QStringLiteral("/dev/ttyS0")};
    app->TargetPort = 0;
    app->TargetVersion = QStringLiteral("Brenik OS 2.5");
    QWidget *window = shownWindow(QStringLiteral("winMain"));
    auto *widget = window->findChild<QWidget *>(control);
    QVERIFY(widget);
    const int active = darkest(widget);
    QApplication::setActiveWindow(nullptr);
    QVERIFY(!window->isActiveWindow());
    const int inactive = darkest(widget);
    QVERIFY2(active <= 0x20, qPrintable(QString::number(active)));
    QVERIFY2(inactive >= active + 0x30, qPrintable(QString::number(inactive)));

    // And back again once the window is in front.
    QApplication::setActiveWindow(window);
    QVERIFY(window->isActiveWindow());
    QCOMPARE(darkest(widget), active);
}

int main(int argc, char **argv)
{
    // The application icon is read when the application object is made.
    Pictures::SetResourcesFolder(qEnvironmentVariable("BRENIK_TEST_SOURCE_DIR") + QStringLiteral("/resources"));
    App app(argc, argv);
    TestLook test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_look.moc"
