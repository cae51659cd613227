// The baseline of the start-up benchmark's memory figures: the least a Qt Widgets program
// with a menu bar needs. One window of the main window's size with a one-item menu bar,
// shown, then closed by the benchmark (bench/ShownReport.h).
#include <QApplication>
#include <QMenuBar>
#include <QVBoxLayout>
#include <QWidget>

#include "ShownReport.h"

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    ShownReport<QWidget> report;
    app.installEventFilter(&report);

    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *bar = new QMenuBar(&window);
    bar->addMenu(QStringLiteral("&File"))->addAction(QStringLiteral("&Quit"), &app, &QApplication::quit);
    layout->setMenuBar(bar);
    window.resize(430, 270 + bar->sizeHint().height());
    window.show();
    return app.exec();
}
