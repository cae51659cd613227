#pragma once
// The About window: the application's icon, name and version, the credits (rendered from the
// tag mark-up), the copyright line and the development tool's badge, which opens that tool's
// web page when clicked. One at a time; closing destroys it and nothing is remembered.
//
// Use (the About command):  AboutWindow::instance()->Show(true);
#include <QLabel>
#include <QPointer>
#include <QString>
#include <QWidget>

class QCloseEvent;
class QMenuBar;
class QTextEdit;

class AboutWindow : public QWidget
{
    Q_OBJECT
public:
    // The About window that is open, or a new one (built at the centre of the main screen,
    // not shown until Show).
    static AboutWindow *instance();

    // The credits text: seven lines separated by carriage returns, in the tag mark-up.
    static QString kAppCreditsHTML();

    // Controls, in the order they are created (also the keyboard order).
    QLabel *AppIconCanvas = nullptr;
    QLabel *StatAppName = nullptr;
    QLabel *StatAppVersion = nullptr;
    QTextEdit *EditAppCredits = nullptr;
    QLabel *StatAppCopyright = nullptr;
    QLabel *KilnIconCanvas = nullptr;

    // The area below the menu bar that holds the controls: 284 wide, 366 or 218 high.
    QWidget *Content() const { return mContent; }
    QMenuBar *WindowMenuBar() const { return mQMenuBar; }

    // Always true: the badge claims the press so that it also gets the release.
    bool KilnIconCanvas_MouseDown(int x, int y);
    // Opens the development tool's web page, wherever the button was released.
    void KilnIconCanvas_MouseUp(int x, int y);
    void AddMenuHandlers();
    bool FileCloseWindow_Action();
    // Sets the pictures, the texts and the layout (with or without the credits) and shows
    // the window, not modal; a window already open comes to the front.
    void Show(bool withCredits);

protected:
    // Whether the credits area is shown; set by Show.
    bool UseCredits = false;

    // Puts text into the credits area; with markup, renders its tags, which leaves the area
    // at its first line with nothing selected.
    void SetCreditsFieldText(const QString &text, bool markup);
    void SetupWindow();

    void closeEvent(QCloseEvent *event) override;

private:
    AboutWindow();
    void Layout();
    void CreateControls();
    void CreateControls0();
    // Content height and window height follow each other; the width stays 284.
    void SetContentHeight(int height);

    QMenuBar *mQMenuBar = nullptr;
    QWidget *mContent = nullptr;
    bool mClosed = false;

    static QPointer<AboutWindow> sInstance;
};
