#include "core/AboutModule.h"

#include <QCoreApplication>
#include <QPointer>

#include "BuildConfig.h"
#include "core/UpdateCheckSocket.h"
#include "platform/Dialogs.h"

namespace AboutModule {

namespace {
// The checker of the most recent check. It belongs to the application object, so that it
// lives until the next check replaces it or the program ends.
QPointer<UpdateCheckSocket> mUpdateCheckSocket;
} // namespace

VersionArray CurrentVersion()
{
    return VersionArray{BRENIK_MAJOR_VERSION, BRENIK_MINOR_VERSION, BRENIK_BUG_VERSION,
                        BRENIK_STAGE_CODE,    1,                    BRENIK_BUILD_NUMBER};
}

qint64 VersionNumber(const VersionArray &a)
{
    if (a.size() != 6)
        return 0;
    // Folded in unsigned arithmetic so that arrays too large for 64 bits wrap around
    // rather than overflow.
    quint64 n = 0;
    for (const qint32 element : a)
        n = n * 1000u + static_cast<quint64>(static_cast<qint64>(element));
    return static_cast<qint64>(n);
}

QString VersionString(const VersionArray &a)
{
    if (a.size() != 6)
        return QStringLiteral("Invalid Version");
    QString text = QStringLiteral("%1.%2.%3").arg(a[0]).arg(a[1]).arg(a[2]);
    switch (a[3]) {
    case 0:
        text += QStringLiteral(" Dev") + QString::number(a[4]);
        break;
    case 1:
        text += QStringLiteral("a") + QString::number(a[4]);
        break;
    case 2:
        text += QStringLiteral("b") + QString::number(a[4]);
        break;
    default:
        break;
    }
    text += QStringLiteral(" (Build ") + QString::number(a[5]) + QStringLiteral(")");
    return text;
}

QString ShortVersionString()
{
    QStringList parts;
    for (const qint32 element : CurrentVersion())
        parts << QString::number(element);
    return parts.join(QLatin1Char('.'));
}

QString CopyrightString()
{
    return CopyrightString(QDate::currentDate());
}

QString CopyrightString(const QDate &today)
{
    // The first year of the notice is 2009; later years show the range.
    const int year = today.year();
    const QString years = year <= 2009 ? QString::number(year) : QStringLiteral("2009 - ") + QString::number(year);
    return QStringLiteral("Copyright \u00A9 ") + years + QStringLiteral(" Halvern") + Dialogs::EndOfLine()
            + QStringLiteral("All rights reserved.");
}

void CheckUpdate()
{
    if (mUpdateCheckSocket)
        mUpdateCheckSocket->release();
    mUpdateCheckSocket = new UpdateCheckSocket(QCoreApplication::instance());
    mUpdateCheckSocket->CheckUpdate();
}

UpdateCheckSocket *UpdateChecker()
{
    return mUpdateCheckSocket;
}

} // namespace AboutModule
