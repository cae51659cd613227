// The splash window and the pictures of the Resources folder.
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QtTest>

#include "core/AboutModule.h"
#include "ui/Pictures.h"
#include "ui/WinSplash.h"

namespace {

// Counts the paint events a widget receives.
class PaintCounter : public QObject
{
public:
    // Number of paint events seen since the filter was installed; the caller reads it after the
    // call it is measuring.
    int paints = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        // Returning false passes the event on, so the widget still paints and the filter only
        // counts.
        return false;
    }
};

// Writes a PNG whose left half is red and whose right half is blue, so a later scaled grab can
// show where each half landed; false when saving fails.
bool writePicture(const QString &path, int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    QPainter p(&image);
    p.fillRect(0, 0, width / 2, height, Qt::red);
    // The blue part is width - width / 2 wide, so an odd width leaves no column unpainted: for
    // width 5, red covers 2 columns and blue covers 3.
    p.fillRect(width / 2, 0, width - width / 2, height, Qt::blue);
    p.end();
    return image.save(path, "PNG");
}

} // namespace

class TestSplash : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void window();
    void layouts_data();
    void layouts();
    void updateProgress_data();
    void updateProgress();
    void progressInTheNormalLayoutIsBelowTheWindow();
    void nameFitting_data();
    void nameFitting();
    void texts();

    void splashIconLoadedWhenItAppearsAndStretched();
    void pictureKeptAfterFirstLoad();
    void resourcesFolderBesideTheProgramFolder();

private:
    // The pictures folder for every case; it starts empty, and each case writes only the picture
    // files it needs.
    QTemporaryDir mResources;
};

void TestSplash::initTestCase()
{
    QVERIFY(mResources.isValid());
    // From here on, every picture lookup resolves against the temporary folder until a case points
    // it elsewhere.
    Pictures::SetResourcesFolder(mResources.path());
}

void TestSplash::window()
{
    WinSplash splash;
    QCOMPARE(splash.size(), QSize(500, 200));
    QCOMPARE(splash.minimumSize(), QSize(500, 200));
    QCOMPARE(splash.maximumSize(), QSize(500, 200));
    QVERIFY(splash.windowFlags().testFlag(Qt::FramelessWindowHint));
    QVERIFY(splash.windowTitle().isEmpty());
    QCOMPARE(splash.palette().color(QPalette::Window), QColor(Qt::white));
    QVERIFY(!splash.testAttribute(Qt::WA_QuitOnClose));
    QVERIFY(!splash.isVisible());

    // As created: the creation tops, activity line and bar hidden, indeterminate bar.
    QCOMPARE(splash.cvSplashIcon->geometry(), QRect(35, 35, 128, 128));
    QCOMPARE(splash.StatAppName->geometry(), QRect(175, 35, 289, 46));
    QCOMPARE(splash.StatAppCopyright->geometry(), QRect(175, 131, 289, 32));
    QCOMPARE(splash.StatAppVersion->geometry(), QRect(175, 93, 289, 21));
    // The bar and the activity line start below the 200-pixel height, so as created they fall
    // outside the window.
    QCOMPARE(splash.pProgress->geometry(), QRect(175, 258, 289, 20));
    QCOMPARE(splash.StatActivity->geometry(), QRect(175, 238, 289, 18));
    QVERIFY(splash.pProgress->isHidden());
    QVERIFY(splash.StatActivity->isHidden());
    // A maximum of 0 with a minimum of 0 makes the bar indeterminate: it shows motion rather than
    // a value.
    QCOMPARE(splash.pProgress->maximum(), 0);
    QCOMPARE(splash.pProgress->value(), 0);

    QCOMPARE(splash.StatAppVersion->font().pixelSize(), 12);
    QVERIFY(splash.StatAppName->font().bold());
    QVERIFY(splash.StatAppVersion->font().bold());
    QVERIFY(!splash.StatAppCopyright->font().bold());
    QVERIFY(splash.StatActivity->font().bold());
    for (QLabel *label : {splash.StatAppName, splash.StatAppVersion, splash.StatAppCopyright, splash.StatActivity})
        QVERIFY(label->alignment().testFlag(Qt::AlignHCenter));
    QVERIFY(splash.StatAppCopyright->wordWrap());
}

void TestSplash::layouts_data()
{
    QTest::addColumn<bool>("progress");
    QTest::addColumn<QList<int>>("tops");   // name, version, copyright, activity, bar
    // With progress the texts move up so that the activity line (142) and the bar (161) fit inside
    // the 200-pixel window; the normal layout leaves both below it.
    QTest::newRow("progress") << true << QList<int>{14, 68, 104, 142, 161};
    QTest::newRow("normal") << false << QList<int>{35, 93, 131, 236, 258};
}

void TestSplash::layouts()
{
    QFETCH(bool, progress);
    QFETCH(QList<int>, tops);

    WinSplash splash;
    // Shown after an update: Show hides the activity line and the bar again.
    splash.UpdateProgress("before", 10);
    splash.Show(progress);
    QVERIFY(splash.isVisible());
    QVERIFY(splash.StatActivity->isHidden());
    QVERIFY(splash.pProgress->isHidden());

    const QList<QWidget *> controls{splash.StatAppName, splash.StatAppVersion, splash.StatAppCopyright,
                                    splash.StatActivity, splash.pProgress};
    // Every text control is 289 wide from x 175, ending at 464 inside the 500-pixel window.
    const QList<QSize> sizes{{289, 46}, {289, 21}, {289, 32}, {289, 18}, {289, 20}};
    for (int i = 0; i < controls.size(); ++i) {
        QCOMPARE(controls[i]->geometry(), QRect(QPoint(175, tops[i]), sizes[i]));
    }
    QCOMPARE(splash.cvSplashIcon->geometry(), QRect(35, 35, 128, 128));
}

void TestSplash::updateProgress_data()
{
    QTest::addColumn<int>("percent");
    QTest::addColumn<int>("maximum");
    // A percent of -1 selects the indeterminate bar (maximum 0), and the value read back is the -1
    // that was passed.
    QTest::newRow("indeterminate") << -1 << 0;
    QTest::newRow("empty") << 0 << 100;
    QTest::newRow("full") << 100 << 100;
    // The bar repaints itself when its value changes; here only the text does.
    QTest::newRow("only the text changes") << 50 << 100;
}

void TestSplash::updateProgress()
{
    QFETCH(int, percent);
    QFETCH(int, maximum);

    WinSplash splash;
    splash.Show(true);
    // An unexposed window receives no paint events, so the counts below would stay at zero without
    // this wait.
    QVERIFY(QTest::qWaitForWindowExposed(&splash));
    splash.UpdateProgress("Detecting Target: ttyS0...", 50);

    // The filters go on after the first update, so only paints caused by the second update are
    // counted.
    PaintCounter labelPaints, barPaints;
    splash.StatActivity->installEventFilter(&labelPaints);
    splash.pProgress->installEventFilter(&barPaints);
    splash.UpdateProgress("Detecting Target...", percent);
    // Painted within the call, without a pass of the event loop.
    QVERIFY(labelPaints.paints > 0);
    QVERIFY(barPaints.paints > 0);

    QCOMPARE(splash.StatActivity->text(), QString("Detecting Target..."));
    QCOMPARE(splash.pProgress->minimum(), 0);
    QCOMPARE(splash.pProgress->maximum(), maximum);
    QCOMPARE(splash.pProgress->value(), percent);
    QVERIFY(splash.StatActivity->isVisible());
    QVERIFY(splash.pProgress->isVisible());
}

void TestSplash::progressInTheNormalLayoutIsBelowTheWindow()
{
    WinSplash splash;
    splash.Show(false);
    splash.UpdateProgress("Detecting Target...", 30);
    QVERIFY(splash.StatActivity->isVisible());
    QVERIFY(splash.pProgress->isVisible());
    // The controls are visible as widgets, yet their tops lie at or below the window's height, so
    // none of them shows.
    QVERIFY(splash.StatActivity->y() >= splash.height());
    QVERIFY(splash.pProgress->y() >= splash.height());
}

void TestSplash::nameFitting_data()
{
    QTest::addColumn<double>("widthPerPoint");
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("measurements");
    // Width grows with the size; the limit is 289.
    QTest::newRow("narrow at 24") << 10.0 << 24 << 1;
    QTest::newRow("exactly 289 at 17 is too wide") << 17.0 << 16 << 9;
    // At 13 the width is about 278.3 and fits, while at 14 it is about 299.7; sizes 24 down to 13
    // make 12 measurements.
    QTest::newRow("fits at 13") << 289.0 / 13.5 << 13 << 12;
    QTest::newRow("too wide at 13") << 23.0 << 12 << 12;
    QTest::newRow("far too wide") << 1000.0 << 12 << 12;
}

void TestSplash::nameFitting()
{
    QFETCH(double, widthPerPoint);
    QFETCH(int, size);
    QFETCH(int, measurements);

    QList<int> tried;
    // The lambda records each size that is asked for, so the test can check both the result and
    // how many sizes were tried.
    const int fitted = WinSplash::FittedTextSize(24, 289, [&](int points) {
        tried << points;
        // 17 x 17 = 289 exactly for the row that probes equality.
        return widthPerPoint == 17.0 ? (points == 17 ? 289.0 : points > 17 ? 300.0 : 280.0) : points * widthPerPoint;
    });
    QCOMPARE(fitted, size);
    QCOMPARE(tried.size(), measurements);
    QCOMPARE(tried.first(), 24);
    QVERIFY(!tried.contains(12));
}

void TestSplash::texts()
{
    WinSplash splash;
    QCOMPARE(splash.StatAppName->text(), QString("Brenik OS Updater"));
    QCOMPARE(splash.StatAppVersion->text(), "Version " + AboutModule::VersionString(AboutModule::CurrentVersion()));
    QCOMPARE(splash.StatAppCopyright->text(), AboutModule::CopyrightString());

    // The name keeps the largest size at which it fits the label.
    const int size = splash.StatAppName->font().pixelSize();
    QVERIFY(size >= 12 && size <= 24);
    QFont measuring = splash.font();
    measuring.setBold(true);
    measuring.setPixelSize(size);
    // At the floor of 12 the name may still be too wide, so the fit is checked only above it.
    if (size > 12)
        QVERIFY(QFontMetricsF(measuring, &splash).horizontalAdvance("Brenik OS Updater") < 289);
    if (size < 24) {
        measuring.setPixelSize(size + 1);
        // One size larger must not fit; this shows that the chosen size is the largest that fits,
        // unless it is already 24.
        QVERIFY(QFontMetricsF(measuring, &splash).horizontalAdvance("Brenik OS Updater") >= 289);
    }
}

void TestSplash::splashIconLoadedWhenItAppearsAndStretched()
{
    const QString path = mResources.filePath("SplashIcon.png");
    QVERIFY(!QFile::exists(path));

    {
        // No picture: the canvas paints nothing over its white background.
        QVERIFY(SplashIcon().isNull());
        WinSplash splash;
        splash.Show(true);
        QVERIFY(QTest::qWaitForWindowExposed(&splash));
        const QImage canvas = splash.cvSplashIcon->grab().toImage();
        // The centre of the 128-pixel canvas shows the white window background.
        QCOMPARE(canvas.pixelColor(64, 64), QColor(Qt::white));
    }

    // The file appears: the next access loads it. It is twice as wide as high, and it
    // is stretched over the whole square canvas.
    QVERIFY(writePicture(path, 64, 32));
    // The file was missing before, and this access loads it, so a missing picture is not
    // remembered as missing.
    QCOMPARE(SplashIcon().size(), QSize(64, 32));
    WinSplash splash;
    splash.Show(true);
    QVERIFY(QTest::qWaitForWindowExposed(&splash));
    const QImage canvas = splash.cvSplashIcon->grab().toImage();
    // The 64x32 picture is scaled to 128x128, so each half spans 64 columns and all 128 rows.
    QCOMPARE(canvas.size(), QSize(128, 128));
    QCOMPARE(canvas.pixelColor(2, 2), QColor(Qt::red));
    QCOMPARE(canvas.pixelColor(60, 125), QColor(Qt::red));
    QCOMPARE(canvas.pixelColor(68, 2), QColor(Qt::blue));
    // The sample at y 125 shows that the 32-pixel height was stretched to the bottom, not
    // letterboxed.
    QCOMPARE(canvas.pixelColor(125, 125), QColor(Qt::blue));
}

void TestSplash::pictureKeptAfterFirstLoad()
{
    const QString path = mResources.filePath("MwKiln.png");
    QVERIFY(MwKiln().isNull());
    // A second miss also tries the file again; it does not cache the failure.
    QVERIFY(MwKiln().isNull());   // tried again, still missing

    QVERIFY(writePicture(path, 200, 32));
    QCOMPARE(MwKiln().size(), QSize(200, 32));

    // Replaced, unreadable, or its folder gone: the loaded picture stays.
    QVERIFY(QFile::remove(path));
    QVERIFY(writePicture(path, 10, 10));
    // After the first load the cached 200x32 picture is returned; the 10x10 replacement is never
    // read.
    QCOMPARE(MwKiln().size(), QSize(200, 32));
    Pictures::SetResourcesFolder(mResources.filePath("nowhere"));
    QCOMPARE(MwKiln().size(), QSize(200, 32));
    // AboutIcon was never loaded and the folder does not exist, so it stays null.
    QVERIFY(AboutIcon().isNull());
    // Restored so that the rest of this case and later cases use the temporary folder.
    Pictures::SetResourcesFolder(mResources.path());

    // A file that is not a picture gives none.
    QFile bad(mResources.filePath("AboutIcon.png"));
    QVERIFY(bad.open(QIODevice::WriteOnly));
    bad.write("not a picture");
    bad.close();
    // The file exists but is not a valid image, so loading gives a null picture.
    QVERIFY(AboutIcon().isNull());
}

void TestSplash::resourcesFolderBesideTheProgramFolder()
{
    // An empty path restores the default: Resources in the parent of the program's folder when
    // that is a directory, otherwise empty.
    Pictures::SetResourcesFolder(QString());
    QDir appDir(QCoreApplication::applicationDirPath());
    QVERIFY(appDir.cdUp());
    const QString expected = appDir.filePath("Resources");
    QCOMPARE(Pictures::ResourcesFolder(), QFileInfo(expected).isDir() ? expected : QString());
    Pictures::SetResourcesFolder(mResources.path());
}

// QTEST_MAIN creates the application object and runs the private slots in the order they are
// declared, so initTestCase runs first.
QTEST_MAIN(TestSplash)
#include "tst_splash.moc"
