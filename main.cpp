#include "core/App.h"
#include "core/Startup.h"

int main(int argc, char **argv)
{
    App app(argc, argv);
    if (const std::optional<int> ended = Startup::HandOver(app))
        return *ended;
    Startup::Run(app);
    return Startup::Exec(app);
}
