#include "platform/Dialogs.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QGridLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QSpacerItem>

namespace Dialogs {

namespace {
Responder *gResponder = nullptr;

QMessageBox::Icon toQtIcon(Icon icon)
{
    switch (icon) {
    case Icon::Note: return QMessageBox::Information;
    case Icon::Caution: return QMessageBox::Warning;
    case Icon::Stop: return QMessageBox::Critical;
    case Icon::Question: return QMessageBox::Question;
    case Icon::None: break;
    }
    return QMessageBox::NoIcon;
}

// The front window; with none, a splash screen that is up, which never becomes active: a box
// with no parent could open under it, one with the splash as its parent stays in front.
QWidget *defaultParent(QWidget *parent)
{
    if (parent)
        return parent;
    if (QWidget *active = QApplication::activeWindow())
        return active;
    for (QWidget *window : QApplication::topLevelWidgets())
        if (window->windowType() == Qt::SplashScreen && window->isVisible())
            return window;
    return nullptr;
}

// Message boxes size themselves to their headline, which leaves a long explanation in a
// narrow column; a spacer across the box's bottom row gives the text about 65 characters a
// line beside the icon.
void giveReadableWidth(QMessageBox &box)
{
    auto *grid = qobject_cast<QGridLayout *>(box.layout());
    if (!grid)
        return;
    const int width = box.fontMetrics().averageCharWidth() * 80;
    grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(), 0, 1,
                  grid->columnCount());
}
} // namespace

Icon MessageBoxRequest::icon() const
{
    switch (code & 0x70) {
    case MB_IconStop: return Icon::Stop;
    case MB_IconQuestion: return Icon::Question;
    case MB_IconCaution: return Icon::Caution;
    case MB_IconNote: return Icon::Note;
    default: return Icon::None;
    }
}

void setResponder(Responder *responder) { gResponder = responder; }
Responder *responder() { return gResponder; }

int MsgBox(const QString &text, int code, const QString &title)
{
    const MessageBoxRequest request{text, title, code};
    if (gResponder)
        return gResponder->msgBox(request);

    QMessageBox box(toQtIcon(request.icon()), title, text, QMessageBox::NoButton, defaultParent(nullptr));
    struct Choice { QMessageBox::StandardButton button; int result; };
    QList<Choice> choices;
    switch (request.buttons()) {
    case MB_OKCancel: choices = {{QMessageBox::Ok, ID_OK}, {QMessageBox::Cancel, ID_Cancel}}; break;
    case MB_AbortRetryIgnore:
        choices = {{QMessageBox::Abort, ID_Abort}, {QMessageBox::Retry, ID_Retry}, {QMessageBox::Ignore, ID_Ignore}};
        break;
    case MB_YesNoCancel:
        choices = {{QMessageBox::Yes, ID_Yes}, {QMessageBox::No, ID_No}, {QMessageBox::Cancel, ID_Cancel}};
        break;
    case MB_YesNo: choices = {{QMessageBox::Yes, ID_Yes}, {QMessageBox::No, ID_No}}; break;
    case MB_RetryCancel: choices = {{QMessageBox::Retry, ID_Retry}, {QMessageBox::Cancel, ID_Cancel}}; break;
    default: choices = {{QMessageBox::Ok, ID_OK}}; break;
    }
    for (const Choice &c : choices)
        box.addButton(c.button);
    box.setDefaultButton(choices.first().button);
    giveReadableWidth(box);
    const auto pressed = static_cast<QMessageBox::StandardButton>(box.exec());
    for (const Choice &c : choices)
        if (c.button == pressed)
            return c.result;
    // Closed with Escape or the window's close box.
    for (const Choice &c : choices)
        if (c.result == ID_Cancel || c.result == ID_No)
            return c.result;
    return choices.first().result;
}

Pressed ShowMessageDialog(const MessageDialogRequest &request, QWidget *parent)
{
    if (gResponder)
        return gResponder->messageDialog(request);

    QMessageBox box(defaultParent(parent));
    box.setWindowTitle(request.title);
    box.setIcon(toQtIcon(request.icon));
    box.setText(request.message);
    box.setInformativeText(request.explanation);
    QAbstractButton *action = nullptr, *alternate = nullptr, *cancel = nullptr;
    if (request.action.visible)
        action = box.addButton(request.action.caption, QMessageBox::AcceptRole);
    if (request.alternate.visible)
        alternate = box.addButton(request.alternate.caption, QMessageBox::ActionRole);
    if (request.cancel.visible) {
        cancel = box.addButton(request.cancel.caption, QMessageBox::RejectRole);
        box.setEscapeButton(cancel);
    }
    if (auto *button = qobject_cast<QPushButton *>(action))
        box.setDefaultButton(button);
    giveReadableWidth(box);
    box.exec();
    QAbstractButton *clicked = box.clickedButton();
    if (clicked && clicked == action)
        return Pressed::Action;
    if (clicked && clicked == alternate)
        return Pressed::Alternate;
    return Pressed::Cancel;
}

QString GetOpenFile(const OpenFileRequest &request, QWidget *parent)
{
    if (gResponder)
        return gResponder->openFile(request);

    QFileDialog dialog(defaultParent(parent), request.title);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    if (!request.prompt.isEmpty())
        dialog.setLabelText(QFileDialog::LookIn, request.prompt);
    if (!request.actionCaption.isEmpty())
        dialog.setLabelText(QFileDialog::Accept, request.actionCaption);
    if (!request.extensions.isEmpty()) {
        QStringList patterns;
        for (const QString &ext : request.extensions)
            patterns << QLatin1Char('*') + (ext.startsWith(QLatin1Char('.')) ? ext : QLatin1Char('.') + ext);
        dialog.setNameFilter(QStringLiteral("%1 (%2)").arg(request.filterName, patterns.join(QLatin1Char(' '))));
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().constFirst();
}

} // namespace Dialogs
