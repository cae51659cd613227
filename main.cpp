#include "core/App.h"
#include "core/Startup.h"

int main(int argc, char **argv)
{
    App app(argc, argv);
    Startup::Run(app);
    return Startup::Exec(app);
}
