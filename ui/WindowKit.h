#pragma once
// What the windows share in their look: the interface fonts under the names the windows use
// for them ("System", "SmallSystem"), static texts, read-only text areas, and controls that
// follow their window's edges. A name means the same in every window.
#include <QColor>
#include <QFont>
#include <Qt>

class QLabel;
class QMenuBar;
class QPushButton;
class QRect;
class QString;
class QTextEdit;
class QWidget;

// The windows' text sizes were laid out for a screen where one point is one pixel (72 per
// inch); drawn in Qt's points they would be a third larger than the boxes made for them. A
// size that a window gives its text is therefore drawn as that many pixels (which Qt still
// scales on high-density screens). Texts without a size of their own keep the desktop's.
void SetTextSize(QFont &font, int size);
// The size that SetTextSize gave the font, or -1 when it has the desktop's size in points.
int TextSize(const QFont &font);

// The platform's standard interface font at its default size, plain.
QFont SystemFont();
// The same at a text size of the windows (see SetTextSize).
QFont SystemFont(int size);
// Its small variant: the same face, two points smaller, but never below 7 points, plain.
QFont SmallSystemFont();

// A static text in font with the given alignment; a multiline one wraps at word boundaries.
QLabel *MakeLabel(QWidget *parent, const QString &name, const QRect &geometry, const QFont &font,
                  Qt::Alignment alignment, bool multiline);

// A push button in the system font that Return does not press unless it is made the default.
QPushButton *MakeButton(QWidget *parent, const QString &name, const QRect &geometry, const QString &text);

// A read-only, multi-line text area in font: black text on background and a border, which
// becomes a focus ring while the area has the focus when focusRing is set; no horizontal
// scroll bar (long lines wrap), the vertical one always shown or never; Tab moves the focus
// on; its selection is not shown while its window is inactive.
QTextEdit *MakeTextArea(QWidget *parent, const QString &name, const QRect &geometry, const QFont &font,
                        const QColor &background, bool verticalScrollBar, bool focusRing);

// Lays out a document window as every window with a menu bar is: the application's shared
// menu bar on top and, below it, an empty content area (returned) in which the window's
// controls stand at their pixel positions. The window's own QMenuBar goes to menuBar.
QWidget *AddMenuBarAndContent(QWidget *window, QMenuBar **menuBar);

// Shows a window not modally and brings it to the front: a hidden one comes up, a minimised
// one is restored, one already shown is raised; then it is made the active window.
void ShowInFront(QWidget *window);

// Keeps child at the distances from the four edges of its parent that it has now, whenever
// the parent is resized (the control is locked to all four edges).
void LockToEdges(QWidget *child);
