#include "core/App.h"

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>

#include "core/FileAssociation.h"
#include "core/FileTypes1.h"
#include "platform/Registry.h"

// The registration's outcome, for whoever investigates a missing association; never shown.
// Silent unless turned on (QT_LOGGING_RULES="brenik.association.debug=true").
Q_LOGGING_CATEGORY(lcAssociation, "brenik.association", QtWarningMsg)

QString App::DisplayName()
{
    return QStringLiteral("Brenik OS Updater");
}

DesktopRegistryHive &App::DesktopHive()
{
    static DesktopRegistryHive hive(DisplayName());
    return hive;
}

void App::AssociateFileType()
{
    RegistryHive *hive = Registry ? Registry() : &DesktopHive();
    FileAssociation association(hive);

    const QString extension = FileTypes1::BrenikSystemFile().Extensions.value(0);
    const QString programPath = QFileInfo(ExecutablePath()).absoluteFilePath();

    association.AddExtension(extension, extension, QString(), QString());
    // The program's path in quotes, escaped so that a quote or backslash in it can never
    // split it into further arguments; "%1" stands for the document.
    association.AddVerb(QStringLiteral("open"),
                        RegistryCommandLine::quote(programPath) + QStringLiteral(" \"%1\""));
    association.CompanyName(QStringLiteral("Halvern"));
    association.ProductName(QStringLiteral("BrenikOSUpdater"));
    association.FriendlyName(QStringLiteral("Brenik OS Updater Settings"));
    association.Version(1);

    // The document icon lives in "<program name without .exe> Libs" beside the program.
    const QFileInfo program(programPath);
    QString folderName = program.fileName();
    const qsizetype exe = folderName.indexOf(QLatin1String(".exe"), 0, Qt::CaseInsensitive);
    if (exe >= 0)
        folderName.remove(exe, 4);
    const QFileInfo icon(program.dir().filePath(folderName + QStringLiteral(" Libs/DocIcon0.ico")));
    if (icon.exists())
        association.IconPath(icon.absoluteFilePath());

    // The result changes nothing for the program; it is only reported.
    if (association.Register())
        qCDebug(lcAssociation, "%s registered for %s", qUtf8Printable(programPath), qUtf8Printable(extension));
    else
        qCDebug(lcAssociation, "registration of %s for %s failed", qUtf8Printable(programPath), qUtf8Printable(extension));
}
