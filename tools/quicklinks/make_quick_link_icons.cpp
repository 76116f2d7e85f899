// Draws the app's own quick-link icons: one monogram tile per site (a
// rounded square in a colour of the project's palette with the site's
// initials in white), never a site's logo. Run by make_icons.sh; the PNGs
// are committed under assets/images/quick_links/.
#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <cstdio>

namespace {
struct Tile {
    const char* asset;
    const char* monogram;
    QRgb colour;
};

// Colours spread over the hue circle, muted so no tile reads as a brand.
const Tile kTiles[] = {
    {"google", "G", 0xff4f6d8f},     {"youtube", "Y", 0xffb05454},
    {"chatgpt", "C", 0xff3f7f6e},    {"x", "X", 0xff3a3f47},
    {"instagram", "I", 0xff9a5a86},  {"telegram", "Tg", 0xff4a84a8},
    {"github", "GH", 0xff4b4f58},    {"netflix", "N", 0xff8f3f45},
    {"claude", "Cl", 0xffa8744f},    {"whatsapp", "Wa", 0xff4f8f5f},
    {"discord", "D", 0xff5f63a8},    {"reddit", "R", 0xffb06a45},
    {"spotify", "Sp", 0xff4f8a63},   {"facebook", "F", 0xff4a66a0},
    {"notion", "No", 0xff55585e},    {"google_drive", "GD", 0xff5d8c4a},
    {"wikipedia", "Wi", 0xff6b6f76}, {"medium", "M", 0xff44474d},
    {"steam", "St", 0xff3f5a7a},     {"twitch", "Tw", 0xff7a5aa8},
};

constexpr int kSize = 128;
constexpr qreal kRadius = 28;
}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_quick_link_icons <output folder>\n");
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    for (const Tile& tile : kTiles) {
        QImage image(kSize, kSize, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(0, 0, kSize, kSize), kRadius, kRadius);
        const QColor base = QColor::fromRgba(tile.colour);
        QLinearGradient fill(0, 0, kSize, kSize);
        fill.setColorAt(0, base.lighter(118));
        fill.setColorAt(1, base.darker(108));
        painter.fillPath(shape, fill);
        QFont font(QStringLiteral("Noto Sans CJK SC"));
        font.setWeight(QFont::Bold);
        const QString text = QString::fromLatin1(tile.monogram);
        font.setPixelSize(text.size() > 1 ? 50 : 64);
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.drawText(QRectF(0, -2, kSize, kSize), Qt::AlignCenter, text);
        painter.end();
        const QString path = folder.filePath(QString::fromLatin1(tile.asset) + QStringLiteral(".png"));
        if (!image.save(path, "PNG")) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
    }
    return 0;
}
