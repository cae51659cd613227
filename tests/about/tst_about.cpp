// The About window: its controls, its two layouts, the credits rendered anew at each Show,
// the badge's link and Close Window.
#include <QAbstractTextDocumentLayout>
#include <QLabel>
#include <QMenuBar>
#include <QScreen>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextEdit>
#include <QTextLayout>
#include <QtTest>

#include "BuildConfig.h"
#include "core/AboutModule.h"
#include "core/MenuBar1.h"
#include "platform/Menus.h"
#include "support/RecordedWebAddresses.h"
#include "support/TextStyles.h"
#include "support/Windows.h"
#include "ui/AboutWindow.h"
#include "ui/Pictures.h"

namespace {

// Shows the shared About window and blocks until it is the active window, so every check after it
// sees a laid-out, focused window. withCredits picks the tall layout with the credits area or the
// short one without it.
AboutWindow *showAbout(bool withCredits = true)
{
    // instance() returns the window that is already open when there is one; secondShow and
    // closeWindow check both that reuse and a fresh window after closing.
    AboutWindow *about = AboutWindow::instance();
    about->Show(withCredits);
    TestWindows::WaitUntilActive(about, "About window");
    return about;
}

} // namespace

class TestAbout : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The window's own menu bar is compared against this shared bar's File menu, so the bar
        // must be installed before any window is shown.
        Menus::SetApplicationMenuBar(MenuBar1::instance());
        // The pixmap sizes checked in window() come from the picture files found in the source
        // tree's resources folder, which the build environment names.
        Pictures::SetResourcesFolder(qEnvironmentVariable("BRENIK_TEST_SOURCE_DIR") + QStringLiteral("/resources"));
    }
    // Closing every window after each test lets each test start with no About window open.
    void cleanup() { TestWindows::CloseAll(); }

    void window()
    {
        AboutWindow *about = showAbout();
        QCOMPARE(about->windowTitle(), QStringLiteral("About Brenik OS Updater"));
        QVERIFY(about->windowFlags() & Qt::WindowCloseButtonHint);
        QVERIFY(!(about->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
        // Equal minimum, maximum and current sizes make the window fixed-size; together with the
        // missing maximize hint, the user cannot resize it.
        QCOMPARE(about->minimumSize(), about->size());
        QCOMPARE(about->maximumSize(), about->size());
        QVERIFY(about->WindowMenuBar() && about->WindowMenuBar()->isVisible());
        // The window's bar has four menus, and its first is the very action of the application
        // bar's File menu, so both bars share that menu.
        QCOMPARE(about->WindowMenuBar()->actions().size(), 4);
        QCOMPARE(about->WindowMenuBar()->actions().at(0),
                 MenuBar1::instance()->FindItem(QStringLiteral("FileMenu"))->Menu()->menuAction());

        QCOMPARE(about->StatAppName->text(), QStringLiteral("Brenik OS Updater"));
        QCOMPARE(about->StatAppVersion->text(),
                 QStringLiteral("Version ") + AboutModule::VersionString(AboutModule::CurrentVersion()));
        QCOMPARE(about->StatAppCopyright->text(), AboutModule::CopyrightString());

        // Sizes and styles of the texts, drawn one pixel a point.
        QCOMPARE(about->StatAppName->font().pixelSize(), 14);
        QVERIFY(about->StatAppName->font().bold());
        for (QLabel *small : {about->StatAppVersion, about->StatAppCopyright}) {
            QCOMPARE(small->font().pixelSize(), 10);
            QVERIFY(!small->font().bold());
            QVERIFY(small->alignment() & Qt::AlignHCenter);
        }
        QVERIFY(about->StatAppCopyright->wordWrap());
        QVERIFY(about->EditAppCredits->isReadOnly());
        QCOMPARE(about->EditAppCredits->font().pixelSize(), 12);
        QCOMPARE(about->EditAppCredits->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        // Only vertical scrolling is offered: the credits wrap to the width, and the visible
        // scroll bar implies that the text is taller than the 140-pixel area.
        QVERIFY(about->EditAppCredits->verticalScrollBar()->isVisible());
        QCOMPARE(about->EditAppCredits->palette().color(QPalette::Base), QColor(Qt::white));
        // The badge takes no keyboard focus, so Tab never stops on it.
        QCOMPARE(about->KilnIconCanvas->focusPolicy(), Qt::NoFocus);

        // The pictures of the Resources folder.
        QCOMPARE(about->AppIconCanvas->pixmap().size(), QSize(64, 64));
        QCOMPARE(about->KilnIconCanvas->pixmap().size(), QSize(200, 32));
    }

    // Show's layouts, also one after the other on the same window.
    void layouts_data()
    {
        // Each row lists the Show calls made, in order, on the one window; only the last call
        // decides which layout is checked.
        QTest::addColumn<QList<bool>>("shows");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("copyrightTop");
        QTest::addColumn<int>("badgeTop");
        QTest::newRow("with credits") << QList<bool>{true} << 366 << 280 << 324;
        QTest::newRow("without credits") << QList<bool>{false} << 218 << 132 << 176;
        // Reshowing in the other mode must move the labels and resize the window again, rather
        // than keep the layout of the first Show.
        QTest::newRow("short, then with credits") << QList<bool>{false, true} << 366 << 280 << 324;
        QTest::newRow("with credits, then short") << QList<bool>{true, false} << 218 << 132 << 176;
    }
    void layouts()
    {
        QFETCH(QList<bool>, shows);
        QFETCH(int, height);
        QFETCH(int, copyrightTop);
        QFETCH(int, badgeTop);

        AboutWindow *about = nullptr;
        for (bool withCredits : shows)
            about = showAbout(withCredits);
        // Only the last Show counts; earlier ones must leave no trace in the geometry.
        const bool credits = shows.last();

        QCOMPARE(about->Content()->size(), QSize(284, height));
        QCOMPARE(about->width(), 284);
        // Content() excludes the menu bar, so the window is taller by exactly the bar's preferred
        // height, for example 218 plus the bar in the short layout.
        QCOMPARE(about->height(), height + about->WindowMenuBar()->sizeHint().height());
        // The icon is centred: (284 - 64) / 2 = 110.
        QCOMPARE(about->AppIconCanvas->geometry(), QRect(110, 8, 64, 64));
        QCOMPARE(about->StatAppName->geometry(), QRect(20, 86, 244, 16));
        QCOMPARE(about->StatAppVersion->geometry(), QRect(20, 112, 244, 12));
        QCOMPARE(about->StatAppCopyright->geometry(), QRect(20, copyrightTop, 244, 32));
        // The badge is centred too: (284 - 200) / 2 = 42. The labels keep 20-pixel margins, since
        // 20 + 244 + 20 = 284.
        QCOMPARE(about->KilnIconCanvas->geometry(), QRect(42, badgeTop, 200, 32));
        QCOMPARE(about->EditAppCredits->isVisible(), credits);
        // Locked to the four edges, the area has no height left in the short window.
        QCOMPARE(about->EditAppCredits->geometry(), QRect(0, 132, 284, credits ? 140 : 0));
    }

    // The name and the version are whole in their labels: drawn in a label three times as
    // high, their text leaves no mark below the label's own height.
    void oneLineTextsUncut()
    {
        AboutWindow *about = showAbout();
        for (QLabel *label : {about->StatAppName, about->StatAppVersion}) {
            // This separate label copies the text, font and alignment but is three times as high,
            // so any ink the real label would clip shows up below the real label's height.
            QLabel tall(label->text());
            tall.setFont(label->font());
            tall.setAlignment(label->alignment());
            tall.resize(label->width(), 3 * label->height());
            const QImage image = tall.grab().toImage();
            // The bottom-left pixel of the tall copy is taken as the background colour, because
            // the text is not expected to reach that far row.
            const QRgb background = image.pixel(0, image.height() - 1);
            int lowest = -1;
            // Scanning every pixel leaves lowest at the last row holding any non-background pixel,
            // or at -1 if nothing was drawn.
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    if (image.pixel(x, y) != background)
                        lowest = y;
            // Some ink must be found, or the bound checked next would pass trivially.
            QVERIFY(lowest >= 0);
            QVERIFY2(lowest < label->height(), qPrintable(QStringLiteral("%1: ink down to row %2 of %3")
                                                              .arg(label->objectName()).arg(lowest)
                                                              .arg(label->height())));
        }
    }

    // Centred on the main screen.
    void centred()
    {
        AboutWindow *about = showAbout();
        // Compares the centre of the frame, title bar included, with the centre of the primary
        // screen's usable area; a total of 4 pixels of difference is allowed.
        const QPoint offset = about->frameGeometry().center() - QGuiApplication::primaryScreen()->availableGeometry().center();
        QVERIFY2(offset.manhattanLength() <= 4, qPrintable(QStringLiteral("%1, %2").arg(offset.x()).arg(offset.y())));
    }

    // The contact lines fit the area's width: each stays one line, behind its indent.
    void contactLinesWhole()
    {
        QTextEdit *credits = showAbout()->EditAppCredits;
        QTextDocument *doc = credits->document();
        for (int line = 1; line <= 3; ++line) {
            // Blocks 1 to 3 are the name, e-mail and website lines that follow the Author: heading
            // in block 0.
            const QTextBlock block = doc->findBlockByNumber(line);
            doc->documentLayout()->blockBoundingRect(block);   // lays the block out
            QVERIFY(block.text().startsWith(QStringLiteral("      ")));
            // One line per block means the text, its six-space indent included, did not wrap at
            // the area's width.
            QVERIFY2(block.layout()->lineCount() == 1, qPrintable(block.text()));
        }
    }

    // The credits' seven lines: headings bold, the disclaimer of 592 capitals at 10 points.
    void creditsText()
    {
        const QStringList lines = AboutWindow::kAppCreditsHTML().split(QLatin1Char('\r'));
        QCOMPARE(lines.size(), 7);
        QCOMPARE(lines.at(1), QStringLiteral("      Halvern"));
        QCOMPARE(lines.at(2), QStringLiteral("      " BRENIK_SUPPORT_EMAIL));
        QCOMPARE(lines.at(3), QStringLiteral("      " BRENIK_WEBSITE_URL));
        QVERIFY(lines.at(4).isEmpty());
        // 16 and 7 are the lengths of <font size="10"> and </font>; the next compare proves that
        // the cut matches exactly those tags.
        const QString disclaimer = lines.at(6).mid(16, lines.at(6).size() - 16 - 7);
        QCOMPARE(QStringLiteral("<font size=\"10\">") + disclaimer + QStringLiteral("</font>"), lines.at(6));
        QCOMPARE(disclaimer.size(), 592);
        QCOMPARE(disclaimer, disclaimer.toUpper());
        // Exactly two full stops, the last one ending the text, so the disclaimer is two
        // sentences.
        QCOMPARE(disclaimer.count(QLatin1Char('.')), 2);
        QVERIFY(disclaimer.endsWith(QLatin1Char('.')));
    }

    // A second Show leaves one window, in front, with the credits rendered anew.
    void secondShow()
    {
        AboutWindow *first = showAbout();
        QWidget other;
        other.show();
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&other));
        // Disturb the credits as a user could.
        QTextEdit *credits = first->EditAppCredits;
        credits->selectAll();
        credits->verticalScrollBar()->setValue(credits->verticalScrollBar()->maximum());
        // The scroll must really move, or the reset checked after the second Show would prove
        // nothing.
        QVERIFY(credits->verticalScrollBar()->value() > 0);

        AboutWindow *second = showAbout();
        QCOMPARE(second, first);
        QCOMPARE(TestWindows::Visible<AboutWindow>().size(), 1);
        // The second Show brings the existing window back in front of the other widget.
        QCOMPARE(QApplication::activeWindow(), second);

        const QString shown = credits->toPlainText();
        QVERIFY(shown.startsWith(QStringLiteral("Author:\n      Halvern\n")));
        // No angle brackets means the HTML was rendered rather than shown as source.
        QVERIFY(!shown.contains(QLatin1Char('<')) && !shown.contains(QLatin1Char('>')));
        QCOMPARE(styleOf(*credits, QStringLiteral("Author:")), boldAt(0));
        QCOMPARE(styleOf(*credits, QStringLiteral("Author:"), 6), boldAt(6));
        QCOMPARE(styleOf(*credits, QStringLiteral("Halvern")), plainAt(0));
        QCOMPARE(styleOf(*credits, QStringLiteral(BRENIK_SUPPORT_EMAIL)), plainAt(0));
        QCOMPARE(styleOf(*credits, QStringLiteral("Disclaimer:")), boldAt(0));
        // Both the start and the end of the disclaimer carry the 10-point size set by its font
        // tag.
        QCOMPARE(styleOf(*credits, QStringLiteral("THIS SOFTWARE")), plainAt(0, 10));
        QCOMPARE(styleOf(*credits, QStringLiteral("DAMAGES.")), plainAt(0, 10));
        // The earlier scroll position and selection are gone, because the credits are rendered
        // again on each Show.
        QCOMPARE(credits->verticalScrollBar()->value(), 0);
        QVERIFY(!credits->textCursor().hasSelection());
    }

    // The press claims the click; the release, wherever it is, opens the page once.
    void badge_data()
    {
        QTest::addColumn<QPoint>("releasedAt");
        // (100, 16) lies inside the 200 x 32 badge; (-30, 60) lies to the left of it and below it.
        QTest::newRow("released on the badge") << QPoint(100, 16);
        QTest::newRow("released beside it") << QPoint(-30, 60);
    }
    void badge()
    {
        QFETCH(QPoint, releasedAt);
        RecordedWebAddresses browser;
        AboutWindow *about = showAbout();
        // The press alone must not open anything; the page opens only on the release.
        QTest::mousePress(about->KilnIconCanvas, Qt::LeftButton, {}, QPoint(10, 10));
        QVERIFY(browser.opened.isEmpty());
        QTest::mouseRelease(about->KilnIconCanvas, Qt::LeftButton, {}, releasedAt);
        QCOMPARE(browser.opened, QStringList{QStringLiteral(BRENIK_DEVTOOL_URL)});
        // A release with no press before it opens nothing more.
        QTest::mouseRelease(about->KilnIconCanvas, Qt::LeftButton, {}, releasedAt);
        // The second release has no press before it, so the count stays at one.
        QCOMPARE(browser.opened.size(), 1);
    }

    // Close Window with the About window in front closes it alone; the next one is new.
    void closeWindow()
    {
        QWidget other;
        other.show();
        AboutWindow *about = showAbout();
        // QPointer becomes null once the window is deleted, which shows that Close Window
        // destroyed the window rather than hiding it.
        QPointer<AboutWindow> guard(about);
        QVERIFY(Menus::Dispatch(MenuBar1::instance()->FindItem(QStringLiteral("FileCloseWindow"))));
        // The window is deleted later; flushing the deferred deletes makes that happen now.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!guard);
        // Only the front window closes; the other widget stays visible.
        QVERIFY(other.isVisible());
        QVERIFY(TestWindows::Visible<AboutWindow>().isEmpty());
        // instance() still yields a window after the deletion, a new one built on demand.
        QVERIFY(AboutWindow::instance() != nullptr);
    }
};

// Generates main(), which creates the application object and runs every private slot as a test.
QTEST_MAIN(TestAbout)
#include "tst_about.moc"
