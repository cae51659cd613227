#include "core/App.h"
#include "ui/winMain.h"

void App::Event_OpenDocument(const QString &path)
{
    // A main window is built and opened first when none is open.
    winMain *window = winMain::instance();
    window->Open();
    window->ReadFolderItem(path);
}
