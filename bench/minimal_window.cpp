// The baseline of the start-up benchmark's memory figures: the least a Qt Widgets program
// with a menu bar needs. One window of the main window's size with a one-item menu bar,
// shown, then closed by the benchmark (bench/ShownReport.h).
// Built twice: as is, and with BRENIK_MINIMAL_SAME_LIBRARIES, which also loads the other Qt
// libraries the program needs (Network, SerialPort) without running anything of theirs, so
// that the program's own share of the memory can be told from the libraries' share.
#include <QApplication>
#include <QMenuBar>
#include <QVBoxLayout>
#include <QWidget>

#ifdef BRENIK_MINIMAL_SAME_LIBRARIES
#include <QNetworkAccessManager>
#include <QSerialPortInfo>
#endif

#include "ShownReport.h"

int main(int argc, char **argv)
{
#ifdef BRENIK_MINIMAL_SAME_LIBRARIES
    // One reference into each library, kept by volatile, so that the linker (--as-needed)
    // does not drop the library and the loader maps it.
    [[maybe_unused]] const QMetaObject *volatile network = &QNetworkAccessManager::staticMetaObject;
    [[maybe_unused]] QList<qint32> (*volatile serial)() = &QSerialPortInfo::standardBaudRates;
#endif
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
