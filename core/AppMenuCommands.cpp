// The five menu commands that belong to the application rather than to a window.
#include "core/App.h"

#include "BuildConfig.h"
#include "core/AboutModule.h"
#include "platform/Menus.h"
#include "platform/WebAddress.h"
#include "ui/AboutWindow.h"
#include "ui/winHelp.h"
#include "ui/winPrefs.h"

void App::ApplicationAddMenuHandlers()
{
    App *app = App::instance();
    Menus::BindApplicationHandler(QStringLiteral("AppleAbout"), [app] { return app->AppleAbout_Action(); });
    Menus::BindApplicationHandler(QStringLiteral("HelpHelp"), [app] { return app->HelpHelp_Action(); });
    Menus::BindApplicationHandler(QStringLiteral("HelpVisitWebsite"), [app] { return app->HelpVisitWebsite_Action(); });
    Menus::BindApplicationHandler(QStringLiteral("FilePreferences"), [app] { return app->FilePreferences_Action(); });
    Menus::BindApplicationHandler(QStringLiteral("HelpCheckforUpdate"), [app] { return app->HelpCheckforUpdate_Action(); });
}

bool App::AppleAbout_Action()
{
    AboutWindow::instance()->Show(true);
    return true;
}

bool App::HelpHelp_Action()
{
    winHelp::instance()->Show();
    return true;
}

bool App::HelpVisitWebsite_Action()
{
    WebAddress::ShowURL(QStringLiteral(BRENIK_WEBSITE_URL));
    return true;
}

bool App::FilePreferences_Action()
{
    // With no parent window it is a window of its own, not a sheet.
    winPrefs::instance()->ShowSheet(nullptr);
    return true;
}

bool App::HelpCheckforUpdate_Action()
{
    AboutModule::CheckUpdate();
    return true;
}
