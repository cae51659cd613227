#include "core/App.h"
#include "core/Startup.h"
#include "ui/winMain.h"

namespace {
QStringList gKeptDocuments;
}

void App::Event_OpenDocument(const QString &path)
{
    // The main window is built and opened when none is open.
    winMain::instance();
    gKeptDocuments.append(path);
}

QStringList Startup::KeptDocuments()
{
    return gKeptDocuments;
}
