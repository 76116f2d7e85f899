/*
 * Checks the two text caches from two sides: the picture must match what Qt draws, and counters of
 * shaped texts must show that repeated work is avoided. Pictures are painted onto a white canvas
 * and reduced to the box around their ink or to a search for red pixels. The counters keep running
 * across tests, so each test notes a starting value and compares differences. Texts whose shaping
 * is counted contain the fixture's address, to keep entries left by other tests from being hit.
 */
#include "core/ui/kit/cached_text.h"
#include "core/ui/kit/plain_text_layout.h"
#include "core/ui/kit/plain_text_view.h"
#include "kit_fixture.h"

#include <QImage>
#include <QPainter>

#include <functional>

namespace {
const TextStyle kBody{14, 400, 1.4, Qt::black};

// A new QImage has undefined contents; the white fill gives inkBox() its background to compare
// against.
QImage canvas() {
    QImage image(240, 80, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    return image;
}

// The box of every pixel that is not white.
QRect inkBox(const QImage& image) {
    // Starts as a null rectangle, and uniting that with a pixel yields just the pixel. An image
    // without ink therefore returns an empty box.
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != qRgb(255, 255, 255)) box |= QRect(x, y, 1, 1);
    return box;
}

// Gives each drawing the same canvas, font and pen, so two results differ only by what the
// callback does.
QImage painted(const std::function<void(QPainter&)>& paint, int pixelSize = 16, const QColor& pen = Qt::black) {
    QImage image = canvas();
    QPainter painter(&image);
    QFont font = kBody.font();
    font.setPixelSize(pixelSize);
    painter.setFont(font);
    painter.setPen(pen);
    paint(painter);
    // Painting has to be finished before the image is handed to the caller and read.
    painter.end();
    return image;
}

bool hasRedInk(const QImage& image) {
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // White fails on its green of 255 and black on its red of 0. A half-covered edge pixel
            // of red on white, about (255, 128, 128), fails too, so it takes a nearly solid red
            // pixel to pass.
            if (pixel.red() > 200 && pixel.green() < 80) return true;
        }
    return false;
}

// How far apart two boxes' edges are, at most.
int farthestEdge(const QRect& a, const QRect& b) {
    // The worst of the four edges counts: a box of equal size shifted by 2 px to the right gives
    // 2, even if top and bottom agree.
    return std::max({std::abs(a.left() - b.left()), std::abs(a.right() - b.right()), std::abs(a.top() - b.top()),
                     std::abs(a.bottom() - b.bottom())});
}

class TextCachesTest : public KitTest {};
}  // namespace

TEST_F(TextCachesTest, CachedTextLandsWhereDrawTextPutsItAndIsClippedAlike) {
    struct Case {
        const char* name;
        QRectF box;
        int flags;
        QString text;
    };
    // Covers alignment in both directions, mixed scripts, text clipped to its box, text allowed to
    // run out of it, and a line break.
    const Case cases[] = {
        {"left, centred down", QRectF(10, 10, 200, 40), Qt::AlignLeft | Qt::AlignVCenter,
         QStringLiteral("Connect 连接")},
        {"centred", QRectF(10, 10, 200, 60), Qt::AlignCenter, QStringLiteral("99+")},
        {"right, bottom", QRectF(0, 0, 230, 70), Qt::AlignRight | Qt::AlignBottom, QStringLiteral("12 天后")},
        {"top left", QRectF(30, 5, 150, 30), Qt::AlignLeft | Qt::AlignTop, QStringLiteral("Pro 100 GB")},
        {"wider than its box: clipped", QRectF(20, 20, 40, 30), Qt::AlignLeft | Qt::AlignVCenter,
         QStringLiteral("a text far wider than the box")},
        {"wider, not clipped", QRectF(20, 20, 40, 30), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextDontClip,
         QStringLiteral("a text far wider")},
        {"two lines (left to drawText)", QRectF(10, 5, 200, 70), Qt::AlignCenter, QStringLiteral("one\ntwo")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QImage expected = painted([&](QPainter& p) { p.drawText(c.box, c.flags, c.text); });
        const QImage actual = painted([&](QPainter& p) { drawCachedText(p, c.box, c.flags, c.text); });
        // Two blank images would have equal boxes and pass the comparison, so the reference must
        // contain ink first.
        ASSERT_FALSE(inkBox(expected).isEmpty());
        EXPECT_LE(farthestEdge(inkBox(actual), inkBox(expected)), 1)
            << "drawText " << ::testing::PrintToString(inkBox(expected)) << ", cached "
            << ::testing::PrintToString(inkBox(actual));
    }
    // The overload with a point takes the start of the baseline instead of a box and gets its own
    // comparison.
    const QImage expected = painted([](QPainter& p) { p.drawText(QPointF(12, 40), QStringLiteral("基线 baseline")); });
    const QImage actual =
        painted([](QPainter& p) { drawCachedText(p, QPointF(12, 40), QStringLiteral("基线 baseline")); });
    EXPECT_LE(farthestEdge(inkBox(actual), inkBox(expected)), 1) << "on a baseline";
}

TEST_F(TextCachesTest, CachedTextIsShapedOncePerTextAndFontAndTakesThePaintersPen) {
    const quint64 before = cachedTextShapings();
    const QString text = QStringLiteral("shaped once %1").arg(quintptr(this));
    // Each pass uses a new image and painter, so the single shaping must come from a cache that
    // outlives the painter.
    for (int i = 0; i < 3; ++i)
        painted([&](QPainter& p) { drawCachedText(p, QRectF(0, 0, 240, 80), Qt::AlignCenter, text); });
    EXPECT_EQ(cachedTextShapings() - before, 1u) << "three paints of one text";

    // Another font is another layout; the pen is the painter's at each paint.
    const QImage red =
        painted([&](QPainter& p) { drawCachedText(p, QRectF(0, 0, 240, 80), Qt::AlignCenter, text); }, 22, Qt::red);
    // The 22 px font adds one shaping to the one at 16 px.
    EXPECT_EQ(cachedTextShapings() - before, 2u);
    EXPECT_GT(
        inkBox(red).height(),
        inkBox(painted([&](QPainter& p) { drawCachedText(p, QRectF(0, 0, 240, 80), Qt::AlignCenter, text); })).height())
        << "the larger font is drawn larger";
    EXPECT_TRUE(hasRedInk(red)) << "drawn in the painter's pen";
    // Qt's own metrics serve as the reference for widths and elided texts, so the test holds
    // whatever font is installed.
    EXPECT_DOUBLE_EQ(cachedAdvance(kBody.font(), text), QFontMetricsF(kBody.font()).horizontalAdvance(text));
    for (const qreal width : {40.0, 80.0, 400.0})
        EXPECT_EQ(cachedElidedText(kBody.font(), text, Qt::ElideRight, width),
                  QFontMetricsF(kBody.font()).elidedText(text, Qt::ElideRight, width))
            << "elided to " << width;
}

TEST_F(TextCachesTest, EqualLayoutsShareOneShapingAndAnythingThatChangesThePictureMakesItsOwn) {
    const QString text = QStringLiteral("一段会换行的文字 that wraps %1").arg(quintptr(this));
    const quint64 before = PlainTextLayout::shapedLayouts();
    PlainTextLayout first(text, kBody);
    const QSizeF size = first.layout(120);
    // A separate object with equal text, style and width: it must report the same size and line
    // count while the shaping counter stays at one.
    PlainTextLayout second(text, kBody);
    EXPECT_EQ(second.layout(120), size);
    EXPECT_EQ(second.lineCount(), first.lineCount());
    // The text has to wrap at 120 px, otherwise the line limit and the switched-off wrapping below
    // would change nothing.
    EXPECT_GT(first.lineCount(), 1);
    EXPECT_EQ(PlainTextLayout::shapedLayouts() - before, 1u) << "the same text, style and width";

    struct Change {
        const char* name;
        std::function<void(PlainTextLayout&)> apply;
        qreal width;
    };
    const Change changes[] = {
        {"a colour", [&](PlainTextLayout& l) { l.setText(text, kBody.withColor(Qt::red)); }, 120},
        {"a weight", [&](PlainTextLayout& l) { l.setText(text, kBody.withWeight(700)); }, 120},
        {"a width", [&](PlainTextLayout& l) { l.setText(text, kBody); }, 200},
        {"a line limit",
         [&](PlainTextLayout& l) {
             l.setText(text, kBody);
             l.setMaxLines(1);
         },
         120},
        {"no wrapping",
         [&](PlainTextLayout& l) {
             l.setText(text, kBody);
             l.setWrap(false);
         },
         120},
    };
    // Moves on with every case, so each must add exactly one shaping to the previous total. Two
    // changes that wrongly shared an entry would show up as a missing step.
    quint64 shaped = PlainTextLayout::shapedLayouts();
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        // Starts empty, so the setters in `apply` and the one layout() call together account for
        // the single shaping.
        PlainTextLayout layout;
        change.apply(layout);
        layout.layout(change.width);
        EXPECT_EQ(PlainTextLayout::shapedLayouts(), shaped + 1) << "laid out anew";
        shaped = PlainTextLayout::shapedLayouts();
    }
    PlainTextLayout limited(text, kBody);
    limited.setMaxLines(1);
    limited.layout(120);
    EXPECT_TRUE(limited.isTruncated());
    EXPECT_EQ(limited.lineCount(), 1);
    // `limited` has the same words, style and width as `first` but one line allowed; its
    // truncation must not leak into the earlier layout.
    EXPECT_FALSE(first.isTruncated()) << "a shared outcome keeps each layout's own";

    // A red text painted after a black one of the same words is red.
    QImage image = canvas();
    {
        // The inner block ends the painter before the image is searched for red.
        QPainter painter(&image);
        PlainTextLayout red(text, kBody.withColor(Qt::red));
        red.layout(120);
        red.paint(painter, QPointF(0, 0));
    }
    EXPECT_TRUE(hasRedInk(image));
}

TEST_F(TextCachesTest, AnUnchangedTextViewRepaintsWithoutShapingItsTextAgain) {
    auto* view = new PlainTextView(QStringLiteral("重绘不再排版 %1").arg(quintptr(this)), kBody, window.get());
    view->setGeometry(10, 10, 300, 40);
    view->show();
    settle();
    // One paint before counting, so that the initial layout is not charged to the loop. repaint()
    // paints synchronously, hence the five passes are done when the counter is read.
    view->repaint();
    const quint64 before = PlainTextLayout::shapedLayouts();
    for (int i = 0; i < 5; ++i) view->repaint();
    EXPECT_EQ(PlainTextLayout::shapedLayouts(), before);
    view->setText(QStringLiteral("换了文字"));
    view->repaint();
    // Asks for a rise and not for a fixed number, since a view may lay out a new text at more than
    // one width.
    EXPECT_GT(PlainTextLayout::shapedLayouts(), before) << "a new text is laid out";
}
