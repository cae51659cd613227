// What every window shares in its look: the splash as a splash screen that message boxes
// stay in front of, the application icon, and message boxes wide enough to read.
#include <QLabel>
#include <QMessageBox>
#include <QTimer>
#include <QtTest>

#include "core/App.h"
#include "platform/Dialogs.h"
#include "ui/Pictures.h"
#include "ui/WinSplash.h"

namespace {

struct ShownBox {
    bool seen = false;
    QWidget *parent = nullptr;
    int width = 0;
    int explanationLines = 0;   // lines of the informative text at the width it was given
};

// Shows a real message box or dialog through the seam and, once it is up, notes what it
// looks like and closes it with Escape.
template <class Show>
ShownBox showAndLook(Show show)
{
    ShownBox shown;
    QTimer::singleShot(0, [&shown] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        shown.seen = true;
        shown.parent = box->parentWidget();
        shown.width = box->width();
        if (auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel"))) {
            const QFontMetrics metrics(label->font());
            const QRect text = metrics.boundingRect(QRect(0, 0, label->width(), 10000),
                                                    int(label->alignment()) | Qt::TextWordWrap, label->text());
            shown.explanationLines = text.height() / metrics.lineSpacing();
        }
        box->reject();
    });
    show();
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

} // namespace

class TestLook : public QObject
{
    Q_OBJECT

private slots:
    void splashIsASplashScreen();
    void boxesAtStartUpStayInFrontOfTheSplash_data();
    void boxesAtStartUpStayInFrontOfTheSplash();
    void messageBoxesHaveAReadableWidth();
    void everyWindowShowsTheApplicationIcon();
};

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

int main(int argc, char **argv)
{
    // The application icon is read when the application object is made.
    Pictures::SetResourcesFolder(qEnvironmentVariable("BRENIK_TEST_SOURCE_DIR") + QStringLiteral("/resources"));
    App app(argc, argv);
    TestLook test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_look.moc"
