#pragma once
// The program's one menu tree: File, Edit, System and Help. The shared instance is the
// application's menu bar and the bar of every window that shows one; handlers are bound
// to the item names elsewhere (see platform/Menus.h).
//
// Use:
//   Menus::SetApplicationMenuBar(MenuBar1::instance());          // at start-up
//   window->setMenuBar(MenuBar1::instance()->CreateQMenuBar(window)); // each window
//   MenuBar1::instance()->FindItem("AppleAbout")->SetCaption(...);
#include "platform/Menus.h"

class MenuBar1 : public MenuBar
{
    Q_OBJECT
public:
    // The shared instance, built on the first call (a QApplication must exist). It lives
    // until the application object is destroyed.
    static MenuBar1 *instance();

    // Builds the four menus in order.
    void Constructor();
    // Builders of the File, Edit, System and Help menus.
    void Untitled0();
    void Untitled1();
    void Untitled2();
    void Untitled3();

private:
    MenuBar1();
    // Creates one item and appends it to the bar (menu empty) or to the named menu.
    void AddItem(const QString &menu, MenuItem::Kind kind, const QString &name, bool autoEnable,
                 const QString &caption, const QString &shortcut);
};
