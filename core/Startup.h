#pragma once
// From the start of the process to its end: the start-up sequence, the order of the
// application's and the main window's opening, open-document requests, and the end of the run.
#include <optional>

class App;
class MenuItem;

// The About item of the application's menu bar, looked up by its name "AppleAbout".
MenuItem *AppleAbout();

namespace Startup {

// Runs first, before anything is shown, read or written. When a program of this user and
// settings folder runs already, hands it this start's files (the absolute paths of the files
// named on the command line, in their order), or asks it to bring its front window forward
// when there are none, and returns the exit code this start ends with: 1, with a word on
// standard error, when that program does not take the request. Otherwise this start becomes
// the program that such requests reach, as open-document requests, and nothing is returned.
std::optional<int> HandOver(App &app);

// The start-up sequence, run once before the event loop: the system file type, the
// application's menu bar, the application-level menu handlers, the main window (built, not
// opened yet), and the listener that turns the desktop's file-open events into open-document
// requests.
void Run(App &app);

// Runs the event loop. Its first work is the application's Open handling; the main window's
// Open handling follows once that has completed without a quit. Open-document requests (file
// paths on the command line, file-open events, files handed over by later starts) go to the
// application as they come; it keeps them until the main window has opened, then hands them on
// in their order. As the loop ends, later starts stop reaching this program; then every window
// still open is closed (so windows keep their geometry) and the application's Close handling
// runs. Returns the exit code.
int Exec(App &app);

} // namespace Startup
