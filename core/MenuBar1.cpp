/*
 * Builds the program's single menu bar on first use and frees it when the application object goes
 * away. The constructor runs four builders in a fixed order. Each builder first appends its menu's
 * title item to the bar and then its entries, which AddItem reaches through Child by the menu's
 * name. App::ApplicationAddMenuHandlers binds handlers to five of these item names, so a renamed
 * item loses its handler.
 */
#include "core/MenuBar1.h"

#include <QCoreApplication>

namespace {
// Null until the first instance call, and null again after teardown.
MenuBar1 *gInstance = nullptr;

void destroyInstance()
{
    delete gInstance;
    // Cleared so that a later instance call builds a new bar instead of returning the freed one.
    gInstance = nullptr;
}
} // namespace

MenuBar1 *MenuBar1::instance()
{
    if (!gInstance) {
        // Built on the first call; every later call returns this same object.
        gInstance = new MenuBar1();
        // Its menus are widgets: they must go before the application object does.
        qAddPostRoutine(destroyInstance);
    }
    return gInstance;
}

MenuBar1::MenuBar1()
{
    Constructor();
}

void MenuBar1::Constructor()
{
    // The call order sets the bar's menu order: File, Edit, System, Help.
    Untitled0();
    Untitled1();
    Untitled2();
    Untitled3();
}

void MenuBar1::AddItem(const QString &menu, MenuItem::Kind kind, const QString &name, bool autoEnable,
                       const QString &caption, const QString &shortcut)
{
    auto *item = new MenuItem(kind);
    item->SetName(name);
    item->AutoEnable = autoEnable;
    item->SetCaption(caption);
    // Separators, captioned "-", get no shortcut even when one is passed.
    if (caption != QLatin1String("-"))
        item->SetShortcutText(shortcut);
    // A named menu must already be on the bar, so each builder adds its title item before its
    // entries.
    if (menu.isEmpty())
        Append(item);
    else
        Child(menu)->Append(item);
}

void MenuBar1::Untitled0()
{
    const QString m = QStringLiteral("FileMenu");
    AddItem(QString(), Plain, m, true, QStringLiteral("&File"), QString());
    AddItem(m, Plain, QStringLiteral("FileOpen"), true, QStringLiteral("&Open Brenik System File..."), QStringLiteral("Cmd+O"));
    AddItem(m, Plain, QStringLiteral("FileCloseWindow"), true, QStringLiteral("&Close Window"), QStringLiteral("Cmd+W"));
    AddItem(m, Plain, QStringLiteral("UntitledSeparator2"), true, QStringLiteral("-"), QString());
    // Besides Plain, the only kinds used are PreferencesItem, QuitItem and AboutItem, with one
    // item each.
    AddItem(m, PreferencesItem, QStringLiteral("FilePreferences"), true, QStringLiteral("Pre&ferences..."), QStringLiteral("Cmd+,"));
    AddItem(m, Plain, QStringLiteral("UntitledSeparator3"), true, QStringLiteral("-"), QString());
    AddItem(m, QuitItem, QStringLiteral("FileQuit"), true, QStringLiteral("&Quit"), QStringLiteral("Cmd+Cmd+Q"));
}

void MenuBar1::Untitled1()
{
    const QString m = QStringLiteral("EditMenu");
    AddItem(QString(), Plain, m, true, QStringLiteral("&Edit"), QString());
    AddItem(m, Plain, QStringLiteral("EditUndo"), true, QStringLiteral("&Undo"), QStringLiteral("Cmd+Z"));
    AddItem(m, Plain, QStringLiteral("UntitledMenu1"), true, QStringLiteral("-"), QString());
    AddItem(m, Plain, QStringLiteral("EditCut"), true, QStringLiteral("Cu&t"), QStringLiteral("Cmd+X"));
    AddItem(m, Plain, QStringLiteral("EditCopy"), true, QStringLiteral("&Copy"), QStringLiteral("Cmd+C"));
    AddItem(m, Plain, QStringLiteral("EditPaste"), true, QStringLiteral("&Paste"), QStringLiteral("Cmd+V"));
    AddItem(m, Plain, QStringLiteral("EditClear"), true, QStringLiteral("&Delete"), QString());
    AddItem(m, Plain, QStringLiteral("UntitledMenu0"), true, QStringLiteral("-"), QString());
    AddItem(m, Plain, QStringLiteral("EditSelectAll"), true, QStringLiteral("Select &All"), QStringLiteral("Cmd+A"));
}

void MenuBar1::Untitled2()
{
    const QString m = QStringLiteral("SystemMenu");
    AddItem(QString(), Plain, m, true, QStringLiteral("&System"), QString());
    // The two upload items are the only ones created with autoEnable false.
    AddItem(m, Plain, QStringLiteral("SystemUploadtoRAM"), false, QStringLiteral("Upload to R&AM"), QStringLiteral("Cmd+U"));
    AddItem(m, Plain, QStringLiteral("SystemUploadtoEEPROM"), false, QStringLiteral("Upload to R&OM"), QStringLiteral("Cmd+Shift+U"));
}

void MenuBar1::Untitled3()
{
    const QString m = QStringLiteral("HelpMenu");
    AddItem(QString(), Plain, m, true, QStringLiteral("&Help"), QString());
    AddItem(m, Plain, QStringLiteral("HelpHelp"), true, QStringLiteral("&Help"), QString());
    AddItem(m, Plain, QStringLiteral("UntitledSeparator0"), true, QStringLiteral("-"), QString());
    AddItem(m, Plain, QStringLiteral("HelpCheckforUpdate"), true, QStringLiteral("&Check for Update"), QString());
    AddItem(m, Plain, QStringLiteral("HelpVisitWebsite"), true, QStringLiteral("&Visit Website"), QString());
    AddItem(m, Plain, QStringLiteral("UntitledSeparator1"), true, QStringLiteral("-"), QString());
    AddItem(m, AboutItem, QStringLiteral("AppleAbout"), true, QStringLiteral("About Brenik OS Updater"), QString());
}
