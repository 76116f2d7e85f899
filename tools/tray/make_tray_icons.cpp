// Draws the three tray images from the app's logo (a shield with a V):
// tray_idle.png, the outlined shield and V in one grey; tray_partial.png,
// the filled shield with the V cut out, in the same grey; tray_active.png,
// the logo in its colours. The two grey ones are template images (only
// their shape counts where the system recolours them); the grey reads on
// light and dark panels where it does not. Run by make_tray_icons.sh; the
// PNGs are committed under assets/icons/tray/.
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QSvgRenderer>

#include <cstdio>

namespace {
constexpr int kSize = 64;
const QString kGrey = QStringLiteral("#808080");

// The logo's two shapes: the shield (filled with the gradient) and the V.
struct LogoParts {
    QString document;
    QString shield;
    QString mark;
};

QImage render(const QString& svg) {
    QImage image(kSize, kSize, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QSvgRenderer renderer(svg.toUtf8());
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter);
    return image;
}

// The document with only the given shapes in place of the logo's two.
QString withShapes(const LogoParts& logo, const QString& shapes) {
    QString svg = logo.document;
    svg.remove(logo.mark);
    svg.replace(logo.shield, shapes);
    return svg;
}

bool save(const QImage& image, const QDir& folder, const char* name) {
    const QString file = folder.filePath(QString::fromLatin1(name));
    if (image.save(file)) return true;
    std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
    return false;
}
}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_tray_icons <logo.svg> <output folder>\n");
        return 2;
    }
    QFile source(QString::fromLocal8Bit(argv[1]));
    if (!source.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    LogoParts logo;
    logo.document = QString::fromUtf8(source.readAll());
    const QRegularExpression path(QStringLiteral("<path [^>]*/>"));
    for (auto match = path.globalMatch(logo.document); match.hasNext();) {
        const QString element = match.next().captured();
        if (element.contains(QStringLiteral("url(#g)"))) logo.shield = element;
        if (element.contains(QStringLiteral("stroke=\"#FFFFFF\""))) logo.mark = element;
    }
    if (logo.shield.isEmpty() || logo.mark.isEmpty()) {
        std::fprintf(stderr, "the logo has no shield and V paths\n");
        return 1;
    }
    QString outline = logo.shield;
    outline.replace(QStringLiteral("fill=\"url(#g)\""),
                    "fill=\"none\" stroke=\"" + kGrey + "\" stroke-width=\"40\" stroke-linejoin=\"round\"");
    QString greyMark = logo.mark;
    greyMark.replace(QStringLiteral("#FFFFFF"), kGrey);
    QString filled = logo.shield;
    filled.replace(QStringLiteral("url(#g)"), kGrey);

    const QDir folder(QString::fromLocal8Bit(argv[2]));
    QDir().mkpath(folder.path());
    const QImage idle = render(withShapes(logo, outline + greyMark));
    QImage partial = render(withShapes(logo, filled));
    {
        QPainter painter(&partial);
        painter.setCompositionMode(QPainter::CompositionMode_DestinationOut);
        painter.drawImage(0, 0, render(withShapes(logo, logo.mark)));
    }
    const QImage active = render(logo.document);
    return save(idle, folder, "tray_idle.png") && save(partial, folder, "tray_partial.png") &&
                   save(active, folder, "tray_active.png")
               ? 0
               : 1;
}
