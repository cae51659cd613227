#pragma once
// The splash window: the program's icon, name, version and copyright line, and in its
// progress layout an activity line and a progress bar that follow the target detection.
//
// Use (start-up):
//   auto *splash = new WinSplash;        // built, texts set, not shown
//   splash->Show(true);                  // progress layout, returns at once
//   splash->repaint();                   // (under X11 the window may need one event pass
//                                        //  before it is mapped and can be painted)
//   splash->UpdateProgress("Detecting Target...", -1);   // on screen when it returns
//   ...
//   splash->close(); delete splash;      // or deleteLater(); a splash is never reused
//
// The window is a splash screen (no taskbar entry, no focus). Closing it never counts as
// closing the program's last window.
#include <QWidget>
#include <functional>

class QLabel;
class QPainter;
class QProgressBar;

class WinSplash : public QWidget
{
    Q_OBJECT
public:
    // Builds the window and its controls and runs Event_Open.
    explicit WinSplash(QWidget *parent = nullptr);

    // progress true: the progress layout; false: the normal layout (the activity line and
    // the bar then lie below the window's bottom edge). Hides the activity line and the
    // bar, then shows the window centred on its screen, not modal.
    void Show(bool progress);
    // Shows text on the activity line and sets the bar: percent 0 to 100 determinate, any
    // negative value indeterminate. Both are repainted before the call returns.
    void UpdateProgress(const QString &text, int percent);

    // The largest text size from startSize down to 12 at which widthAt(size) is less than
    // limit; 12 is taken without measuring. widthAt is called once per size tried.
    static int FittedTextSize(int startSize, qreal limit, const std::function<qreal(int)> &widthAt);

    // Controls, in the order they are created.
    QWidget *cvSplashIcon = nullptr;
    QLabel *StatAppName = nullptr;
    QLabel *StatAppCopyright = nullptr;
    QLabel *StatAppVersion = nullptr;
    QProgressBar *pProgress = nullptr;
    QLabel *StatActivity = nullptr;

protected:
    void Layout();
    void CreateControls();
    void CreateControls0();
    // Paints the splash picture stretched over the whole canvas.
    void cvSplashIcon_Paint(QPainter &g, int width, int height);
    // Fits the name and sets the three texts.
    void Event_Open();
};
