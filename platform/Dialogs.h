#pragma once
// The one seam through which the program shows modal message boxes, message dialogs
// and the open-file dialog. Tests install a responder that records what would have been
// shown and answers in place of the user.
#include <QString>
#include <QStringList>

class QMargins;
class QRect;
class QSize;
class QWidget;

namespace Dialogs {

// Message-box codes as the program writes them: buttons + icon.
enum MsgBoxCode {
    MB_OK = 0,
    MB_OKCancel = 1,
    MB_AbortRetryIgnore = 2,
    MB_YesNoCancel = 3,
    MB_YesNo = 4,
    MB_RetryCancel = 5,
    MB_IconStop = 16,
    MB_IconQuestion = 32,
    MB_IconCaution = 48,
    MB_IconNote = 64,
};

// Results of MsgBox: the button pressed.
enum MsgBoxResult { ID_OK = 1, ID_Cancel = 2, ID_Abort = 3, ID_Retry = 4, ID_Ignore = 5, ID_Yes = 6, ID_No = 7 };

enum class Icon { None, Note, Caution, Stop, Question };

struct MessageBoxRequest {
    QString text;
    QString title;
    int code = 0;           // buttons (low 3 bits) + icon (16, 32, 48, 64)
    int buttons() const { return code & 7; }
    Icon icon() const;
};

struct DialogButton {
    QString caption;
    bool visible = false;
};

struct MessageDialogRequest {
    QString title;
    Icon icon = Icon::None;
    QString message;       // the headline
    QString explanation;   // the text under it
    DialogButton action{QStringLiteral("OK"), true};
    DialogButton alternate;
    DialogButton cancel;
};

enum class Pressed { Action, Alternate, Cancel };

struct OpenFileRequest {
    QString title;
    QString prompt;
    QString actionCaption;
    QString filterName;       // e.g. the file type's name
    QStringList extensions;   // with their dot, e.g. ".bsf"
};

// Stands in for the user; install one with setResponder to script a test.
class Responder {
public:
    virtual ~Responder() = default;
    virtual int msgBox(const MessageBoxRequest &request) = 0;
    virtual Pressed messageDialog(const MessageDialogRequest &request) = 0;
    // The chosen file's absolute path, or an empty string when cancelled.
    virtual QString openFile(const OpenFileRequest &request) = 0;
};

// Installs a responder (nullptr restores the real dialogs). The caller keeps ownership.
void setResponder(Responder *responder);
Responder *responder();

// Modal message box; returns the pressed button as an MsgBoxResult.
int MsgBox(const QString &text, int code = MB_OK, const QString &title = QString());
// Modal message dialog with up to three buttons.
Pressed ShowMessageDialog(const MessageDialogRequest &request, QWidget *parent = nullptr);
// Modal open-file dialog; empty when cancelled.
QString GetOpenFile(const OpenFileRequest &request, QWidget *parent = nullptr);

// Where a window of the wanted size goes in area when its frame has the given margins: as large
// as the frame leaves room for, the frame centred in the area, its top left corner never outside.
QRect FittedGeometry(const QSize &wanted, const QRect &area, const QMargins &frame);

// The platform's line end inside message texts.
inline QString EndOfLine() { return QStringLiteral("\n"); }

} // namespace Dialogs
