#pragma once
// The preferences window: the detection time-out, stored and written to the settings file
// at OK.
#include <QDialog>
#include <QPointer>

class QLabel;
class QLineEdit;
class QPushButton;

class winPrefs : public QDialog
{
    Q_OBJECT
public:
    // The preferences window that is open; when none is, a new one (which shows the stored
    // value again once it opens).
    static winPrefs *instance();

    // Controls, in the order they are created.
    QPushButton *btnOK = nullptr;
    QPushButton *btnCancel = nullptr;
    QLabel *lTimeOut = nullptr;
    QLineEdit *txtTimeOut = nullptr;

    void btnOK_Action();
    void btnCancel_Action();
    void Event_Open();
    void SetGUI();
    void GetGUI();

    // Shows the window as a sheet of parentWindow: a window-modal dialog over it. A plain
    // show() gives a window of its own.
    void ShowSheet(QWidget *parentWindow);

    // The number at the start of text: blanks before it and a sign are allowed, the digits
    // after a decimal point are dropped, a value beyond 32 bits is held at the nearest
    // limit; 0 when the text does not start with a number.
    static qint32 LeadingNumber(const QString &text);

    void done(int result) override;

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    winPrefs();
    void CreateControls();
    void PlaceButtons();

    bool mOpened = false;
    bool mClosed = false;

    static QPointer<winPrefs> sInstance;
};
