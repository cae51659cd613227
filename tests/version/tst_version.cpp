// Version array, its number and text forms, and the copyright notice.
#include <QtTest>

#include "BuildConfig.h"
#include "core/AboutModule.h"

class TestVersion : public QObject
{
    Q_OBJECT
private slots:
    void versionString_data();
    void versionString();
    void versionNumber_data();
    void versionNumber();
    void carryAndOrder();
    void currentVersion();
    void copyright_data();
    void copyright();
    void copyrightToday();
};

// Each row pins the text form of a six-element array: the first three elements joined by dots,
// then a suffix built from the stage code (fourth) and revision (fifth), then the sixth element as
// the build in parentheses. Stage 0 gives " Dev" plus the revision, 1 gives "a", and 2 gives "b".
// Stage 3, and any other code including negatives, gives no suffix and drops the revision.
void TestVersion::versionString_data()
{
    QTest::addColumn<VersionArray>("array");
    QTest::addColumn<QString>("text");
    QTest::newRow("dev") << VersionArray{1, 2, 3, 0, 4, 56} << "1.2.3 Dev4 (Build 56)";
    QTest::newRow("alpha") << VersionArray{1, 2, 3, 1, 4, 56} << "1.2.3a4 (Build 56)";
    QTest::newRow("beta") << VersionArray{1, 2, 3, 2, 4, 56} << "1.2.3b4 (Build 56)";
    QTest::newRow("final") << VersionArray{1, 2, 3, 3, 4, 56} << "1.2.3 (Build 56)";
    QTest::newRow("unknown stage") << VersionArray{1, 2, 3, 9, 4, 56} << "1.2.3 (Build 56)";
    QTest::newRow("negative stage") << VersionArray{1, 2, 3, -1, 4, 56} << "1.2.3 (Build 56)";
    QTest::newRow("negative build") << VersionArray{1, 2, 3, 3, 1, -1} << "1.2.3 (Build -1)";
    QTest::newRow("negative revision") << VersionArray{0, 0, 0, 2, -7, 0} << "0.0.0b-7 (Build 0)";
    // Elements print as plain signed ints with no clamping, even at both ends of the int range.
    QTest::newRow("large") << VersionArray{2147483647, -2147483647 - 1, 10, 0, 1000, 0}
                           << "2147483647.-2147483648.10 Dev1000 (Build 0)";
    // Any length other than six gives the fixed text "Invalid Version".
    QTest::newRow("empty") << VersionArray{} << "Invalid Version";
    QTest::newRow("five") << VersionArray{1, 2, 3, 3, 1} << "Invalid Version";
    QTest::newRow("seven") << VersionArray{1, 2, 3, 3, 1, 45, 6} << "Invalid Version";
}

void TestVersion::versionString()
{
    QFETCH(VersionArray, array);
    QFETCH(QString, text);
    QCOMPARE(AboutModule::VersionString(array), text);
}

// Each element takes three decimal digits, with the first element most significant: {1,2,3,3,1,45}
// gives 1 002 003 003 001 045. A negative element borrows from the element before it, so
// {1,0,0,0,0,-1} gives 10^15 − 1. A wrong length gives 0, the same number as an all-zero array.
void TestVersion::versionNumber_data()
{
    QTest::addColumn<VersionArray>("array");
    QTest::addColumn<qint64>("number");
    QTest::newRow("plain") << VersionArray{1, 2, 3, 3, 1, 45} << Q_INT64_C(1002003003001045);
    QTest::newRow("zero") << VersionArray{0, 0, 0, 0, 0, 0} << Q_INT64_C(0);
    QTest::newRow("negative build") << VersionArray{1, 0, 0, 0, 0, -1} << Q_INT64_C(999999999999999);
    QTest::newRow("all 999") << VersionArray{999, 999, 999, 999, 999, 999} << Q_INT64_C(999999999999999999);
    QTest::newRow("empty") << VersionArray{} << Q_INT64_C(0);
    QTest::newRow("five") << VersionArray{1, 2, 3, 3, 1} << Q_INT64_C(0);
    QTest::newRow("seven") << VersionArray{1, 2, 3, 3, 1, 45, 6} << Q_INT64_C(0);
}

void TestVersion::versionNumber()
{
    QFETCH(VersionArray, array);
    QFETCH(qint64, number);
    QCOMPARE(AboutModule::VersionNumber(array), number);
}

// Elements are not clamped to 0..999. A third element of 1000 adds 1000·10^9 = 10^12, exactly one
// unit of the second element.
void TestVersion::carryAndOrder()
{
    // An element of 1000 carries into the next position.
    QCOMPARE(AboutModule::VersionNumber({1, 0, 1000, 0, 0, 0}), AboutModule::VersionNumber({1, 1, 0, 0, 0, 0}));
    // The first element is the most significant.
    QVERIFY(AboutModule::VersionNumber({2, 0, 0, 0, 0, 0}) > AboutModule::VersionNumber({1, 999, 999, 3, 1, 999}));
    QVERIFY(AboutModule::VersionNumber({1, 2, 3, 3, 1, 46}) > AboutModule::VersionNumber({1, 2, 3, 3, 1, 45}));
    // A lower stage code orders below a higher one when the other elements are equal, so a beta
    // sorts before the final release.
    QVERIFY(AboutModule::VersionNumber({1, 2, 3, 2, 1, 45}) < AboutModule::VersionNumber({1, 2, 3, 3, 1, 45}));
}

void TestVersion::currentVersion()
{
    // The fifth element is always 1, whatever the build configuration holds.
    const VersionArray expected{BRENIK_MAJOR_VERSION, BRENIK_MINOR_VERSION, BRENIK_BUG_VERSION,
                                BRENIK_STAGE_CODE, 1, BRENIK_BUILD_NUMBER};
    VersionArray first = AboutModule::CurrentVersion();
    QCOMPARE(first, expected);
    // Changing the returned array must leave later calls unaffected.
    first[0] = 99;   // each call builds a new array
    QCOMPARE(AboutModule::CurrentVersion(), expected);

    // The short form is the six elements joined by dots, and parsing it back must rebuild the same
    // array.
    const QString shortForm = AboutModule::ShortVersionString();
    const QStringList parts = shortForm.split(QLatin1Char('.'));
    QCOMPARE(parts.size(), 6);
    QCOMPARE(parts.at(4), QStringLiteral("1"));
    VersionArray parsed;
    for (const QString &part : parts)
        parsed << part.toInt();
    QCOMPARE(parsed, expected);
    QCOMPARE(shortForm, QStringLiteral("%1.%2.%3.%4.1.%5")
                                .arg(BRENIK_MAJOR_VERSION).arg(BRENIK_MINOR_VERSION).arg(BRENIK_BUG_VERSION)
                                .arg(BRENIK_STAGE_CODE).arg(BRENIK_BUILD_NUMBER));
}

// A date in the starting year or earlier gives only that date's year. Any later year gives a range
// from the starting year to the date's year.
void TestVersion::copyright_data()
{
    QTest::addColumn<QDate>("date");
    QTest::addColumn<QString>("firstLine");
    QTest::newRow("2008") << QDate(2008, 12, 31) << QString::fromUtf8("Copyright \xC2\xA9 2008 Halvern");
    QTest::newRow("2009 first day") << QDate(2009, 1, 1) << QString::fromUtf8("Copyright \xC2\xA9 2009 Halvern");
    QTest::newRow("2009 last day") << QDate(2009, 12, 31) << QString::fromUtf8("Copyright \xC2\xA9 2009 Halvern");
    QTest::newRow("2010") << QDate(2010, 1, 1) << QString::fromUtf8("Copyright \xC2\xA9 2009 - 2010 Halvern");
    QTest::newRow("2031") << QDate(2031, 6, 15) << QString::fromUtf8("Copyright \xC2\xA9 2009 - 2031 Halvern");
}

void TestVersion::copyright()
{
    QFETCH(QDate, date);
    QFETCH(QString, firstLine);
    // The notice always has a second line after the first.
    QCOMPARE(AboutModule::CopyrightString(date), firstLine + QStringLiteral("\nAll rights reserved."));
}

// Without an argument, the current date is used. The check for a range holds only while the
// current year is past the starting year.
void TestVersion::copyrightToday()
{
    const int year = QDate::currentDate().year();
    const QString notice = AboutModule::CopyrightString();
    QVERIFY2(notice.contains(QStringLiteral(" - %1 Halvern\n").arg(year)), qPrintable(notice));
}

QTEST_GUILESS_MAIN(TestVersion)
#include "tst_version.moc"
