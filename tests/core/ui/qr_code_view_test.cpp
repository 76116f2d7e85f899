/*
 * Checks QR encoding on its own, then the widget that draws the result. The encoding test compares
 * symbol widths and finder patterns at the capacity limits. The widget tests render into an image
 * that was first cleared to transparent, then compare pixels with the view's own matrix or with
 * the expected default colours. A text that cannot be encoded still gives a usable view, which
 * paints nothing.
 */
#include "core/ui/kit/qr_code_view.h"

#include <gtest/gtest.h>

#include <QImage>

namespace {
// The 7 × 7 finder pattern with its top-left module at (x, y): a dark ring,
// a light ring, a dark 3 × 3 centre.
bool hasFinderAt(const QrMatrix& m, int x, int y) {
    for (int dy = 0; dy < 7; ++dy) {
        for (int dx = 0; dx < 7; ++dx) {
            const bool ring = dx == 0 || dy == 0 || dx == 6 || dy == 6;
            const bool centre = dx >= 2 && dx <= 4 && dy >= 2 && dy <= 4;
            // The pattern must fit inside the matrix, so callers pass at most width - 7 for x and
            // y. Module (1, 3) is in neither ring nor centre and must be light; (3, 3) must be
            // dark.
            if (m.isDark(x + dx, y + dy) != (ring || centre)) return false;
        }
    }
    return true;
}
}  // namespace

TEST(QrEncoding, TheSmallestVersionThatHoldsTheDataForItsLevel) {
    // 8-bit capacities: version 1 holds 17 bytes at L and 7 at H.
    struct Case {
        int bytes;
        QrErrorLevel level;
        // Version v is 17 + 4v modules wide: 21 for version 1, 25 for version 2 and 177 for
        // version 40.
        int width;
    } cases[] = {
        {17, QrErrorLevel::low, 21},   {18, QrErrorLevel::low, 25},  {7, QrErrorLevel::high, 21},
        {8, QrErrorLevel::high, 25},   {2953, QrErrorLevel::low, 177},
    };
    for (const Case& c : cases) {
        // Lowercase letters are outside QR's alphanumeric set, so the 8-bit capacities apply.
        const auto matrix = encodeQrCode(QByteArray(c.bytes, 'a'), c.level);
        ASSERT_TRUE(matrix) << c.bytes;
        EXPECT_EQ(matrix->width, c.width) << c.bytes;
        EXPECT_EQ(matrix->modules.size(), size_t(c.width * c.width));
        // At width 21 this is 14, so the pattern covers modules 14 to 20. The bottom-right corner
        // has no finder and is not checked.
        const int far = c.width - 7;
        EXPECT_TRUE(hasFinderAt(*matrix, 0, 0) && hasFinderAt(*matrix, far, 0) && hasFinderAt(*matrix, 0, far));
    }
    EXPECT_FALSE(encodeQrCode(QByteArray(2954, 'a'))) << "beyond version 40";
    // Empty data gives no matrix rather than an empty symbol.
    EXPECT_FALSE(encodeQrCode(QByteArray()));
}

TEST(QrCodeView, FillsItsSquareInsideThePaddingWithItsColours) {
    QrCodeView view(QStringLiteral("otpauth://totp/a?secret=JBFHX9CSUMMI2IFV"), 220,
                    {QColor(Qt::white), QColor(27, 20, 20), QrErrorLevel::low});
    // Stops the test here if encoding failed, since the matrix is dereferenced below.
    ASSERT_TRUE(view.isEncoded());
    EXPECT_EQ(view.size(), QSize(220, 220));
    EXPECT_EQ(view.accessibleName(), "qr code");
    QImage image(view.size(), QImage::Format_ARGB32);
    // A QImage of a given size starts with undefined pixels, so it is cleared before rendering.
    image.fill(Qt::transparent);
    view.render(&image);

    const QrMatrix& m = *view.matrix();
    // Kept as a double because the space between the paddings need not divide evenly by the module
    // count.
    const double module = (220 - 2.0 * QrCodeView::kPadding) / m.width;
    auto centreOf = [&](int x, int y) {
        // The added 0.5 samples the middle of a module, away from edges where rounding could pick
        // its neighbour.
        return image.pixelColor(int(QrCodeView::kPadding + (x + 0.5) * module),
                                int(QrCodeView::kPadding + (y + 0.5) * module));
    };
    for (int y = 0; y < m.width; ++y)
        for (int x = 0; x < m.width; ++x)
            ASSERT_EQ(centreOf(x, y), m.isDark(x, y) ? QColor(27, 20, 20) : QColor(Qt::white)) << x << "," << y;
    // The padding is background; the finder's outer ring runs without gaps.
    EXPECT_EQ(image.pixelColor(5, 5), QColor(Qt::white));
    // Pixel 214 mirrors pixel 5 in a 220-pixel view, as 219 - 5 = 214, so both ends of the padding
    // are covered.
    EXPECT_EQ(image.pixelColor(214, 214), QColor(Qt::white));
    // Walks every pixel along the seven top modules, since a seam between two modules would escape
    // the centre samples above. Truncating the length keeps the walk inside the ring.
    for (int x = QrCodeView::kPadding; x < QrCodeView::kPadding + int(7 * module); ++x)
        ASSERT_EQ(image.pixelColor(x, QrCodeView::kPadding), QColor(27, 20, 20)) << x;
}

TEST(QrCodeView, DefaultsAreBlackOnTransparentAndAnUnencodableTextDrawsNothing) {
    QrCodeView plain(QStringLiteral("data"), 200);
    EXPECT_EQ(plain.style().modules, QColor(Qt::black));
    EXPECT_EQ(plain.style().background.alpha(), 0);
    EXPECT_EQ(plain.style().level, QrErrorLevel::low);
    QImage image(plain.size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    // Without the window background, so only what the view paints shows.
    plain.render(&image, {}, {}, QWidget::DrawChildren);
    EXPECT_EQ(image.pixelColor(2, 2).alpha(), 0);
    // This pixel lies past the padding, in the dark corner of the top-left finder.
    EXPECT_EQ(image.pixelColor(12, 12), QColor(Qt::black));

    // 3000 bytes exceed the 2953 that the largest version holds at the low level.
    QrCodeView tooLong(QString(3000, 'x'), 200);
    EXPECT_FALSE(tooLong.isEncoded());
    QImage blank(tooLong.size(), QImage::Format_ARGB32);
    blank.fill(Qt::transparent);
    tooLong.render(&blank, {}, {}, QWidget::DrawChildren);
    // Every seventh pixel is sampled in both directions, which spreads the check over the whole
    // view without reading each pixel.
    for (int y = 0; y < blank.height(); y += 7)
        for (int x = 0; x < blank.width(); x += 7) ASSERT_EQ(blank.pixelColor(x, y).alpha(), 0);
}
