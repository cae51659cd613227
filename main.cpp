#include "core/App.h"
#include "core/Startup.h"

int main(int argc, char **argv)
{
    // Handing over needs no display: a start from a terminal or a script reaches the program too.
    Startup::Arrival arrival = Startup::HandOver(argc, argv, Startup::RuntimeFolders());
    if (arrival.exitCode)
        return *arrival.exitCode;
    const std::unique_ptr<App> app = Startup::OpenApplication(argc, argv);
    Startup::Receive(*app, arrival);
    Startup::Run(*app);
    return Startup::Exec(*app, arrival.documents);
}
