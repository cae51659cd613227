#pragma once
// From the start of the process to its end: the start-up sequence, the order of the
// application's and the main window's opening, open-document requests, and the end of the run.
#include <QStringList>
#include <memory>
#include <optional>

#include "core/RunningProgram.h"

class App;
class MenuItem;

// The About item of the application's menu bar, looked up by its name "AppleAbout".
MenuItem *AppleAbout();

namespace Startup {

// What a start comes to before the windowing system is needed.
struct Arrival {
    std::optional<int> exitCode;                 // set: this start ends with it
    QStringList documents;                       // the files named, as absolute paths in their order
    std::unique_ptr<RunningProgram> program;     // set: this start is to receive requests
};

// Runs first, before anything is shown, read or written, and before a display is opened. When
// a program of this user, settings folder and computer runs already, hands it this start's
// files (the absolute paths of the files named on the command line, in their order), or asks
// it to bring its front window forward when there are none, and returns the exit code this
// start ends with: 1, with a word on standard error, when that program does not take the
// request. Otherwise this start is to become the program that such requests reach, and holds
// its place until Receive. runtimeFolders: where its socket may go, in order (see
// RuntimeFolders).
Arrival HandOver(int argc, char **argv, const QStringList &runtimeFolders);
// The runtime folders of this user: the one the environment names, then the system's.
QStringList RuntimeFolders();
// The application object, on the display. A start that can open no display says so in one
// line on standard error and ends with status 1.
std::unique_ptr<App> OpenApplication(int &argc, char **argv);
// Requests reach the application from now on, as open-document requests, when this start
// took the place; until the end of the run, when later starts stop reaching it.
void Receive(App &app, Arrival &arrival);

// The start-up sequence, run once before the event loop: the system file type, the
// application's menu bar, the application-level menu handlers, the main window (built, not
// opened yet), and the listener that turns the desktop's file-open events into open-document
// requests.
void Run(App &app);

// Runs the event loop. Its first work is the application's Open handling; the main window's
// Open handling follows once that has completed without a quit. Open-document requests (the
// documents named on the command line, file-open events, files handed over by later starts) go to the
// application as they come; it keeps them until the main window has opened, then hands them on
// in their order. As the loop ends, later starts stop reaching this program; then every window
// still open is closed (so windows keep their geometry) and the application's Close handling
// runs. Returns the exit code.
int Exec(App &app, const QStringList &documents);

} // namespace Startup
