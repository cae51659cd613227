/*
 * Loads the program's PNG pictures on demand: each getter keeps a static slot and hands it to
 * picture, which returns the cached pixmap or tries the file in Pictures::ResourcesFolder.
 */
#include "ui/Pictures.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace {

QString gResourcesFolder;

// Fills the slot on the first successful load; a failed load leaves it empty so the
// next access tries again.
QPixmap picture(QPixmap &slot, const QString &fileName)
{
    if (!slot.isNull())
        return slot;
    const QString folder = Pictures::ResourcesFolder();
    // With no folder the slot is left untouched, so a later call after SetResourcesFolder can
    // still load it.
    if (folder.isEmpty())
        return QPixmap();
    slot.load(QDir(folder).filePath(fileName), "PNG");
    return slot;
}

} // namespace

namespace Pictures {

QString ResourcesFolder()
{
    if (!gResourcesFolder.isEmpty())
        return gResourcesFolder;
    const QString appDir = QCoreApplication::applicationDirPath();
    if (appDir.isEmpty())
        return QString();
    QDir dir(appDir);
    // The folder is looked for beside the executable's folder: for an executable in app/bin it is
    // app/Resources.
    if (!dir.cdUp())
        return QString();
    const QString resources = dir.filePath(QStringLiteral("Resources"));
    return QFileInfo(resources).isDir() ? resources : QString();
}

void SetResourcesFolder(const QString &folder)
{
    gResourcesFolder = folder;
}

} // namespace Pictures

QPixmap MwKiln()
{
    static QPixmap slot;
    return picture(slot, QStringLiteral("MwKiln.png"));
}

QPixmap SplashIcon()
{
    static QPixmap slot;
    return picture(slot, QStringLiteral("SplashIcon.png"));
}

QPixmap AboutIcon()
{
    static QPixmap slot;
    return picture(slot, QStringLiteral("AboutIcon.png"));
}
