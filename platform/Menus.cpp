/*
 * Builds menus from MenuItem actions and routes each triggered item through a chain: handlers
 * bound to the front window, then application-wide handlers, then the quit default for quit items,
 * then standard text editing on the focused field. Before each dispatch, whenever a submenu is
 * about to show and whenever a window gains or loses activation, an enabling pass resets every
 * item to its AutoEnable value and lets the front window's enable handler adjust them. Per-window
 * bindings live in a child object of the window; the application bar, the activation watcher and
 * the reentrancy flag are file-wide state that SetApplicationMenuBar sets up.
 */
#include "platform/Menus.h"

#include <QApplication>
#include <QEvent>
#include <QHash>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPointer>
#include <QStringList>
#include <QTextEdit>

namespace {

// A window's menu bindings, kept as a child of the window so they end with it.
class WindowMenuBindings : public QObject
{
public:
    // Parented to the window, so the window deletes it along with its handlers.
    explicit WindowMenuBindings(QWidget *window) : QObject(window) {}
    QHash<QString, Menus::Handler> handlers;
    std::function<void()> enableHandler;
};

// Looks on the widget's top-level window, so every widget in a window reaches the same bindings;
// with create false, a window without bindings gives nullptr.
WindowMenuBindings *bindingsOf(QWidget *widget, bool create)
{
    if (!widget)
        return nullptr;
    QWidget *window = widget->window();
    // Only direct children are searched, and a new object is made only after this lookup fails, so
    // each window has at most one.
    for (QObject *child : window->children()) {
        if (auto *bindings = dynamic_cast<WindowMenuBindings *>(child))
            return bindings;
    }
    return create ? new WindowMenuBindings(window) : nullptr;
}

// Runs the enabling pass whenever a window becomes active or stops being active, so the
// shortcuts follow the front window's state.
class ActivationWatcher : public QObject
{
public:
    using QObject::QObject;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Only top-level widgets count; returning false lets every event still reach its target.
        if ((event->type() == QEvent::WindowActivate || event->type() == QEvent::WindowDeactivate)
            && watched->isWidgetType() && static_cast<QWidget *>(watched)->isWindow())
            Menus::RunEnablingPass();
        return false;
    }
};

// These pointers turn null when their object is deleted, so FindItem and RunEnablingPass then do
// nothing.
QPointer<MenuBar> gApplicationBar;
QPointer<ActivationWatcher> gWatcher;
// Stops a pass from starting inside another, such as one an enable handler would set off by
// activating a window.
bool gInPass = false;

QHash<QString, Menus::Handler> &applicationHandlers()
{
    static QHash<QString, Menus::Handler> handlers;
    return handlers;
}

std::function<void()> &quitHandler()
{
    static std::function<void()> quit = [] { QCoreApplication::quit(); };
    return quit;
}

// Deletes the selection of a text field, as the Delete item does.
void deleteSelection(QLineEdit *edit)
{
    // Without a selection, del would remove the character after the cursor, which the Delete item
    // must not do.
    if (edit->hasSelectedText())
        edit->del();
}

template <typename TextEdit>
void deleteSelection(TextEdit *edit)
{
    // The cursor is a copy; setting it back keeps the widget's own cursor in step with the edit.
    QTextCursor cursor = edit->textCursor();
    cursor.removeSelectedText();
    edit->setTextCursor(cursor);
}

// The standard editing commands on the text field that has the keyboard focus.
bool standardEdit(const QString &name)
{
    // One generic lambda for all three field types: Copy and SelectAll work on read-only fields,
    // the other commands do nothing there yet still count as handled; an unknown name gives false.
    auto apply = [&name](auto *edit) {
        const bool editable = !edit->isReadOnly();
        if (name == QLatin1String("EditUndo")) { if (editable) edit->undo(); }
        else if (name == QLatin1String("EditCut")) { if (editable) edit->cut(); }
        else if (name == QLatin1String("EditCopy")) edit->copy();
        else if (name == QLatin1String("EditPaste")) { if (editable) edit->paste(); }
        else if (name == QLatin1String("EditClear")) { if (editable) deleteSelection(edit); }
        else if (name == QLatin1String("EditSelectAll")) edit->selectAll();
        else return false;
        return true;
    };
    // Only the focus widget itself is checked; any other kind of focus widget leaves the command
    // unhandled.
    QWidget *focus = QApplication::focusWidget();
    if (auto *line = qobject_cast<QLineEdit *>(focus))
        return apply(line);
    if (auto *text = qobject_cast<QTextEdit *>(focus))
        return apply(text);
    if (auto *plain = qobject_cast<QPlainTextEdit *>(focus))
        return apply(plain);
    return false;
}

} // namespace

// ---- MenuItem ----------------------------------------------------------------------------

MenuItem::MenuItem(Kind kind, QObject *parent)
    : QAction(parent), mKind(kind)
{
    // A role other than NoRole lets Qt place the item where the platform keeps preferences, quit
    // and about items.
    switch (kind) {
    case Plain: setMenuRole(QAction::NoRole); break;
    case PreferencesItem: setMenuRole(QAction::PreferencesRole); break;
    case QuitItem: setMenuRole(QAction::QuitRole); break;
    case AboutItem: setMenuRole(QAction::AboutRole); break;
    }
    // Every trigger goes through Dispatch, which reruns the enabling pass before acting.
    connect(this, &QAction::triggered, this, [this] { Menus::Dispatch(this); });
}

MenuItem::~MenuItem()
{
    // The submenu made in Append has no parent, so the item deletes it, detaching it first.
    if (mMenu) {
        setMenu(static_cast<QMenu *>(nullptr));
        delete mMenu;
    }
}

void MenuItem::SetCaption(const QString &caption)
{
    mCaption = caption;
    // A caption of "-" makes a separator; mCaption still keeps the "-".
    const bool separator = caption == QLatin1String("-");
    setSeparator(separator);
    // Some styles print a separator's text beside its line.
    setText(separator ? QString() : caption);
}

void MenuItem::SetShortcutText(const QString &text)
{
    mShortcutText = text;
    setShortcut(KeySequenceFor(text));
}

// Turns texts such as "Cmd+Shift+S" into a portable sequence: "Cmd" or "Command" gives Ctrl,
// "Option" or "Alt" gives Alt. An unknown modifier, a missing key or a key Qt cannot read gives an
// empty sequence, so no shortcut. "Cmd++" gives key "+" with modifier "Cmd", hence "Ctrl++".
QKeySequence MenuItem::KeySequenceFor(const QString &shortcutText)
{
    if (shortcutText.isEmpty())
        return QKeySequence();
    // The key follows the last "+"; a text ending in "+" names the plus key itself.
    QString key;
    QString modifierText;
    if (shortcutText.endsWith(QLatin1Char('+')) && shortcutText.size() > 1
        && shortcutText.at(shortcutText.size() - 2) == QLatin1Char('+')) {
        key = QStringLiteral("+");
        modifierText = shortcutText.left(shortcutText.size() - 2);
    } else {
        const int cut = shortcutText.lastIndexOf(QLatin1Char('+'));
        key = shortcutText.mid(cut + 1);
        modifierText = cut < 0 ? QString() : shortcutText.left(cut);
    }
    if (key.isEmpty())
        return QKeySequence();

    bool ctrl = false, shift = false, alt = false;
    if (!modifierText.isEmpty()) {
        for (const QString &part : modifierText.split(QLatin1Char('+'))) {
            const QString m = part.trimmed().toLower();
            if (m == QLatin1String("cmd") || m == QLatin1String("command"))
                ctrl = true;
            else if (m == QLatin1String("shift"))
                shift = true;
            else if (m == QLatin1String("option") || m == QLatin1String("alt"))
                alt = true;
            else
                return QKeySequence();
        }
    }
    // Modifiers are written in a fixed order whatever their order in the text, and a repeated one
    // counts once.
    QString portable;
    if (ctrl)
        portable += QLatin1String("Ctrl+");
    if (alt)
        portable += QLatin1String("Alt+");
    if (shift)
        portable += QLatin1String("Shift+");
    portable += key;
    const QKeySequence sequence = QKeySequence::fromString(portable, QKeySequence::PortableText);
    // Text that parses to more than one chord, or to an unknown key, leaves the item without a
    // shortcut.
    if (sequence.count() != 1 || sequence[0].key() == Qt::Key_unknown)
        return QKeySequence();
    return sequence;
}

void MenuItem::Append(MenuItem *child)
{
    if (!child)
        return;
    // The child is owned by this item. A bar keeps its children out of any submenu; CreateQMenuBar
    // adds them to a QMenuBar instead.
    child->setParent(this);
    mChildren.append(child);
    if (mIsBar)
        return;
    // The submenu is made on the first child and runs an enabling pass each time it opens, so its
    // items show the current state.
    if (!mMenu) {
        mMenu = new QMenu();
        setMenu(mMenu);
        connect(mMenu, &QMenu::aboutToShow, mMenu, [] { Menus::RunEnablingPass(); });
    }
    mMenu->addAction(child);
}

MenuItem *MenuItem::Child(const QString &name) const
{
    for (MenuItem *child : mChildren) {
        if (child->Name() == name)
            return child;
    }
    return nullptr;
}

// Depth-first, each child before its subtree; with duplicate names the first in that order wins.
MenuItem *MenuItem::FindItem(const QString &name) const
{
    for (MenuItem *child : mChildren) {
        if (child->Name() == name)
            return child;
        if (MenuItem *found = child->FindItem(name))
            return found;
    }
    return nullptr;
}

// Every descendant in pre-order; this item itself is left out.
QList<MenuItem *> MenuItem::AllItems() const
{
    QList<MenuItem *> all;
    for (MenuItem *child : mChildren) {
        all.append(child);
        all.append(child->AllItems());
    }
    return all;
}

// ---- MenuBar -----------------------------------------------------------------------------

MenuBar::MenuBar(QObject *parent)
    : MenuItem(Plain, parent)
{
    mIsBar = true;
}

QMenuBar *MenuBar::CreateQMenuBar(QWidget *parent) const
{
    auto *bar = new QMenuBar(parent);
    // The bar's own actions are added, so their enabled state and shortcuts are shared with the
    // MenuItem tree.
    for (int i = 0; i < Count(); ++i)
        bar->addAction(Item(i));
    return bar;
}

// ---- Menus -------------------------------------------------------------------------------

namespace Menus {

void SetApplicationMenuBar(MenuBar *bar)
{
    gApplicationBar = bar;
    // The watcher is installed once, on the application, and stays across later bar changes;
    // before an application object exists none is made.
    if (!gWatcher && qApp) {
        gWatcher = new ActivationWatcher(qApp);
        qApp->installEventFilter(gWatcher);
    }
    RunEnablingPass();
}

MenuBar *ApplicationMenuBar()
{
    return gApplicationBar;
}

MenuItem *FindItem(const QString &name)
{
    return gApplicationBar ? gApplicationBar->FindItem(name) : nullptr;
}

void BindApplicationHandler(const QString &itemName, Handler handler)
{
    // An empty handler removes the binding; a new one replaces any old one under the same name.
    if (handler)
        applicationHandlers().insert(itemName, std::move(handler));
    else
        applicationHandlers().remove(itemName);
}

void BindWindowHandler(QWidget *window, const QString &itemName, Handler handler)
{
    if (!window)
        return;
    // Bindings are created only to store a handler; removing one never creates them.
    if (handler)
        bindingsOf(window, true)->handlers.insert(itemName, std::move(handler));
    else if (WindowMenuBindings *bindings = bindingsOf(window, false))
        bindings->handlers.remove(itemName);
}

void SetEnableMenuItemsHandler(QWidget *window, std::function<void()> handler)
{
    if (!window)
        return;
    // Clearing the enable handler of a window without bindings creates none.
    if (WindowMenuBindings *bindings = bindingsOf(window, bool(handler)))
        bindings->enableHandler = std::move(handler);
}

QWidget *FrontWindow()
{
    return QApplication::activeWindow();
}

void RunEnablingPass()
{
    MenuBar *bar = gApplicationBar;
    if (!bar || gInPass)
        return;
    gInPass = true;
    // Each item falls back to its AutoEnable value, so in a window without an enable handler only
    // those items stay enabled.
    for (MenuItem *item : bar->AllItems())
        item->setEnabled(item->AutoEnable);
    if (WindowMenuBindings *bindings = bindingsOf(FrontWindow(), false)) {
        // A copy: the handler may close its window, and the bindings with it.
        const std::function<void()> enable = bindings->enableHandler;
        if (enable)
            enable();
    }
    gInPass = false;
}

bool Dispatch(MenuItem *item)
{
    if (!item)
        return false;
    // The pass may run handlers that delete the item; the guard notices that.
    QPointer<MenuItem> guard(item);
    RunEnablingPass();
    if (!guard || !item->isEnabled())
        return false;
    const QString name = item->Name();
    const MenuItem::Kind kind = item->ItemKind();

    // A handler returning false passes the item on to the application handler, then the quit
    // default, then the edit commands.
    if (WindowMenuBindings *bindings = bindingsOf(FrontWindow(), false)) {
        const Handler handler = bindings->handlers.value(name);
        if (handler && handler())
            return true;
    }
    const Handler handler = applicationHandlers().value(name);
    if (handler && handler())
        return true;

    if (kind == MenuItem::QuitItem) {
        // Copied so it stays alive if it replaces itself through SetQuitHandler while running.
        const std::function<void()> quit = quitHandler();
        if (quit)
            quit();
        // A quit item counts as handled even when no quit function is set.
        return true;
    }
    return standardEdit(name);
}

void SetQuitHandler(std::function<void()> quit)
{
    // An empty function restores the default quit rather than leaving quit items doing nothing.
    if (quit)
        quitHandler() = std::move(quit);
    else
        quitHandler() = [] { QCoreApplication::quit(); };
}

} // namespace Menus
