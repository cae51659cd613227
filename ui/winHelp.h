#pragma once
// The help window: the built-in help text, rendered from the tag mark-up, in a field that
// fills the window. One at a time; its place and size are kept in App::Pref_WinHelp, put
// back when it opens and taken when it closes (also when the program quits with it open).
//
// Use (the Help command):  winHelp::instance()->Show();
#include <QPointer>
#include <QString>
#include <QWidget>

class QCloseEvent;
class QMenuBar;
class QTextEdit;

class winHelp : public QWidget
{
    Q_OBJECT
public:
    // The help window that is open, or a new one: built, its text filled and rendered, its
    // saved geometry applied; shown by Show.
    static winHelp *instance();

    // The help text: twelve lines separated by carriage returns, in the tag mark-up.
    static QString kHelpText();

    QTextEdit *HelpField = nullptr;

    // The area below the menu bar; the field reaches one pixel beyond each of its edges.
    QWidget *Content() const { return mContent; }
    QMenuBar *WindowMenuBar() const { return mQMenuBar; }

    // Fills the field with the help text and renders it (both passes).
    void HelpField_Open();
    void AddMenuHandlers();
    void Event_Close();
    void Event_Open();
    bool FileCloseWindow_Action();

    // Shows the window, not modal; a window already open comes to the front.
    void Show();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    winHelp();
    void Layout();
    void CreateControls();
    void CreateControls0();

    QMenuBar *mQMenuBar = nullptr;
    QWidget *mContent = nullptr;
    bool mClosed = false;

    static QPointer<winHelp> sInstance;
};
