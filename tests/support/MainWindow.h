#pragma once
// The main window opened as the program opens it, for tests that link the application.
#include "support/Windows.h"
#include "ui/winMain.h"

namespace TestWindows {

// The main window, opened after the application's fields were set, and in front.
inline winMain *OpenMainWindow()
{
    winMain *window = winMain::instance();
    window->Open();
    window->activateWindow();
    WaitUntilActive(window, "main window");
    return window;
}

} // namespace TestWindows
