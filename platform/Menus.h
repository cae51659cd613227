#pragma once
// Menus: a tree of named menu items shared by every window that shows a menu bar,
// handlers bound by item name at window and at application level, and the menu-enabling
// pass.
//
// Every item is a QAction whose objectName is the item's name. A menu is an item with
// children; it owns one QMenu that every window's QMenuBar shows, so a change to an item
// (caption, enabled state) is seen in every window at once.
//
// Dispatch: when an item is chosen (from a menu or by its shortcut), the enabling pass
// runs, and if the item is still enabled its handlers are asked in this order until one
// returns true:
//   1. the handler that the front (active) window bound to the item's name;
//   2. the handler that the application bound to the item's name;
//   3. the platform's own command: the Quit item quits through the quit hook; the items
//      named EditUndo, EditCut, EditCopy, EditPaste, EditClear and EditSelectAll act on the
//      text field that has the keyboard focus.
//
// The enabling pass: every item of the application's menu bar whose auto-enable flag is
// set becomes enabled, every other item disabled; then the front window's enabling
// handler runs and may enable more. A disabled item's shortcut does nothing. The pass runs
// before any menu opens, when the active window changes, before an item is dispatched, and
// whenever RunEnablingPass is called (call it after a change that an enabling handler
// depends on).
#include <QAction>
#include <QKeySequence>
#include <QList>
#include <QString>
#include <functional>

class QMenu;
class QMenuBar;
class QWidget;

class MenuItem : public QAction
{
    Q_OBJECT
public:
    // Plain covers menus, commands and separators. The three special kinds may be placed
    // by the platform in an application menu of its own (QAction::MenuRole).
    enum Kind { Plain, PreferencesItem, QuitItem, AboutItem };

    explicit MenuItem(Kind kind = Plain, QObject *parent = nullptr);
    ~MenuItem() override;

    Kind ItemKind() const { return mKind; }

    QString Name() const { return objectName(); }
    void SetName(const QString &name) { setObjectName(name); }

    // When set, every enabling pass enables the item; when cleared, every pass starts
    // with the item disabled and only an enabling handler enables it.
    bool AutoEnable = true;

    // "&" marks the mnemonic; "-" alone makes the item a separator.
    QString Caption() const { return mCaption; }
    void SetCaption(const QString &caption);

    // Modifiers and key joined by "+", e.g. "Cmd+O", "Cmd+Shift+U"; Cmd is read as Ctrl,
    // Option or Alt as Alt, and a modifier named twice counts once. Empty: no shortcut.
    // The text is kept as given; an unreadable text gives no key combination.
    QString ShortcutText() const { return mShortcutText; }
    void SetShortcutText(const QString &text);
    static QKeySequence KeySequenceFor(const QString &shortcutText);

    // Children (the items of a menu, or the menus of a bar), in the order appended.
    void Append(MenuItem *child);
    int Count() const { return mChildren.size(); }
    MenuItem *Item(int index) const { return mChildren.value(index); }
    // A direct child by name, or nullptr.
    MenuItem *Child(const QString &name) const;
    // Any descendant by name, depth first, or nullptr.
    MenuItem *FindItem(const QString &name) const;
    // Every descendant, depth first in menu order.
    QList<MenuItem *> AllItems() const;

    // The popup that shows the children (nullptr until the first child is appended).
    QMenu *Menu() const { return mMenu; }

protected:
    bool mIsBar = false;   // a bar's children are shown by each window's QMenuBar

private:
    Kind mKind;
    QString mCaption;
    QString mShortcutText;
    QList<MenuItem *> mChildren;
    QMenu *mMenu = nullptr;
};

// A menu bar: an item whose children are the menus.
class MenuBar : public MenuItem
{
    Q_OBJECT
public:
    explicit MenuBar(QObject *parent = nullptr);

    // A new QMenuBar (a child of parent) that shows this bar's menus. Put it in place
    // with QMainWindow::setMenuBar or QLayout::setMenuBar. Every window gets its own
    // QMenuBar; the menus and items in it are the shared ones.
    QMenuBar *CreateQMenuBar(QWidget *parent) const;
};

namespace Menus {

using Handler = std::function<bool()>;

// The application's menu bar: the tree that the enabling pass walks and that item
// look-ups search. The caller keeps ownership.
void SetApplicationMenuBar(MenuBar *bar);
MenuBar *ApplicationMenuBar();
// An item of the application's menu bar by name, anywhere in the tree, or nullptr.
MenuItem *FindItem(const QString &name);

// Application-level handler of an item name; an empty handler removes the binding.
void BindApplicationHandler(const QString &itemName, Handler handler);
// Window-level handler of an item name on window (its top-level window is used). The
// binding lives as long as the window; an empty handler removes it.
void BindWindowHandler(QWidget *window, const QString &itemName, Handler handler);
// The window's enabling handler, run at each pass while the window is in front.
void SetEnableMenuItemsHandler(QWidget *window, std::function<void()> handler);

// The window whose bindings are asked first: the active window, or nullptr.
QWidget *FrontWindow();

// Runs the enabling pass now.
void RunEnablingPass();

// Runs the handlers of an item as a menu choice would; true when one handled it.
bool Dispatch(MenuItem *item);

// What the Quit item does when no handler takes it. Default: QCoreApplication::quit(),
// which closes the windows and then ends the event loop with exit code 0.
void SetQuitHandler(std::function<void()> quit);

} // namespace Menus
