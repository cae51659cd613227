#pragma once
// The child's side of a whole-start run in the start-up benchmark. Installed on the
// application, it watches the top-level windows of one class:
//   - when the window is shown it prints "SHOWN";
//   - once its first paint has been done it prints "PAINTED" and waits for a line on its
//     standard input (the parent reads the child's peak memory meanwhile), then closes the
//     window, which ends the program.
#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <cstdio>

template <class Window>
class ShownReport : public QObject
{
protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *window = qobject_cast<Window *>(watched);
        if (!window || !window->isWindow())
            return false;
        if (event->type() == QEvent::Show) {
            say("SHOWN");
        } else if (event->type() == QEvent::Paint && !mPainted) {
            mPainted = true;
            // After this paint has reached the window's backing store.
            QTimer::singleShot(0, window, [window] {
                say("PAINTED");
                char line[16];
                if (!std::fgets(line, sizeof line, stdin)) {
                    // The parent went away: end anyway.
                }
                window->close();
            });
        }
        return false;
    }

private:
    static void say(const char *word)
    {
        std::printf("%s\n", word);
        std::fflush(stdout);
    }
    bool mPainted = false;
};
