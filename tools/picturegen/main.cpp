// Draws the three pictures of the Resources folder into the folder given as the argument:
//   AboutIcon.png   64 x 64   the application icon
//   SplashIcon.png 128 x 128  the splash window's icon (the same drawing, larger)
//   MwKiln.png     200 x 32   the badge saying the program is built with Qt
#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <cstdio>

namespace {

// A chip on a blue tile with an arrow loading into it.
QImage drawIcon(int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 128.0, size / 128.0);

    // Tile.
    QLinearGradient tile(0, 0, 0, 128);
    tile.setColorAt(0, QColor(0x3a, 0x7b, 0xd5));
    tile.setColorAt(1, QColor(0x1b, 0x3f, 0x7a));
    p.setPen(Qt::NoPen);
    p.setBrush(tile);
    p.drawRoundedRect(QRectF(4, 4, 120, 120), 24, 24);

    // Pins on both sides of the chip.
    p.setBrush(QColor(0xd8, 0xe2, 0xee));
    for (int i = 0; i < 5; ++i) {
        const qreal y = 46 + i * 12;
        p.drawRoundedRect(QRectF(22, y, 14, 6), 2, 2);
        p.drawRoundedRect(QRectF(92, y, 14, 6), 2, 2);
    }
    // Chip body.
    QLinearGradient body(0, 38, 0, 112);
    body.setColorAt(0, QColor(0x3c, 0x44, 0x50));
    body.setColorAt(1, QColor(0x1e, 0x23, 0x2b));
    p.setBrush(body);
    p.setPen(QPen(QColor(0xd8, 0xe2, 0xee), 2));
    p.drawRoundedRect(QRectF(34, 40, 60, 70), 8, 8);
    // Notch.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xd8, 0xe2, 0xee));
    p.drawEllipse(QPointF(44, 50), 3, 3);

    // Arrow coming down into the chip.
    QPainterPath arrow;
    arrow.moveTo(56, 14);
    arrow.lineTo(72, 14);
    arrow.lineTo(72, 62);
    arrow.lineTo(84, 62);
    arrow.lineTo(64, 88);
    arrow.lineTo(44, 62);
    arrow.lineTo(56, 62);
    arrow.closeSubpath();
    p.setBrush(QColor(0xf5, 0xa6, 0x23));
    p.setPen(QPen(QColor(0x7a, 0x4a, 0x00), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(arrow);
    return image;
}

// A green badge that says "Built with Qt".
QImage drawBadge()
{
    QImage image(200, 32, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setPen(QPen(QColor(0x2b, 0x8a, 0x37), 1));
    p.setBrush(QColor(0x41, 0xcd, 0x52));
    p.drawRoundedRect(QRectF(0.5, 0.5, 199, 31), 6, 6);

    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(16);
    font.setBold(true);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QRect(0, 0, 200, 32), Qt::AlignCenter, QStringLiteral("Built with Qt"));
    return image;
}

bool save(const QImage &image, const QDir &dir, const char *name)
{
    const QString path = dir.filePath(QString::fromLatin1(name));
    if (!image.save(path, "PNG")) {
        std::fprintf(stderr, "picturegen: cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const QDir dir(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("resources"));
    if (!dir.exists()) {
        std::fprintf(stderr, "picturegen: no folder %s\n", qPrintable(dir.path()));
        return 1;
    }
    bool ok = save(drawIcon(64), dir, "AboutIcon.png");
    ok = save(drawIcon(128), dir, "SplashIcon.png") && ok;
    ok = save(drawBadge(), dir, "MwKiln.png") && ok;
    return ok ? 0 : 1;
}
