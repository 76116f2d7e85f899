/*
 * Blurs pixel data by averaging it with three boxes, each applied along the rows and then along
 * the columns. `blurImage` unpacks an image into an array of ints, lets `blurChannels` blur it and
 * packs the result back. The running sums make the cost per pixel independent of the blur's size.
 */
#include "core/ui/paint/image_blur.h"

#include <QImage>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace {
// Three box blurs in a row approximate a Gaussian of the given sigma.
std::array<int, 3> boxSizesFor(double sigma) {
    const int n = 3;
    // The width that three equal boxes would need: a box of width w has variance (w² − 1) / 12,
    // and the variances add up.
    const double ideal = std::sqrt(12 * sigma * sigma / n + 1);
    int lower = static_cast<int>(std::floor(ideal));
    // Only an odd box has a centre pixel, so the width is lowered to an odd number and mixed with
    // the next odd one. Sigma 2 gives an ideal of 4.12, so the widths are 3 and 5; mIdeal is 1.5,
    // m is 2, and the boxes are 3, 3 and 5.
    if (lower % 2 == 0) --lower;
    const int upper = lower + 2;
    const double mIdeal = (12 * sigma * sigma - n * lower * lower - 4 * n * lower - 3 * n) / (-4 * lower - 4);
    const int m = static_cast<int>(std::round(mIdeal));
    std::array<int, 3> sizes{};
    for (int i = 0; i < n; ++i) sizes[i] = i < m ? lower : upper;
    return sizes;
}

// One running-sum pass of every channel over each row (or column).
void boxBlurPass(const std::vector<int>& source, std::vector<int>& target, int width, int height, int channels,
                 int radius, bool rows) {
    const int lines = rows ? height : width;
    const int length = rows ? width : height;
    const int step = (rows ? 1 : width) * channels;
    const double scale = 1.0 / (2 * radius + 1);
    for (int line = 0; line < lines; ++line) {
        const int base = (rows ? line * width : line) * channels;
        for (int channel = 0; channel < channels; ++channel) {
            int sum = 0;
            // Fills the window of the first pixel, which reaches from 0 to `radius`; positions
            // before the line add nothing.
            for (int i = 0; i <= radius && i < length; ++i) sum += source[base + i * step + channel];
            for (int i = 0; i < length; ++i) {
                target[base + i * step + channel] = static_cast<int>(sum * scale + 0.5);
                const int out = i - radius;
                const int in = i + radius + 1;
                if (out >= 0) sum -= source[base + out * step + channel];
                if (in < length) sum += source[base + in * step + channel];
            }
        }
    }
}
}  // namespace

void blurChannels(std::vector<int>& values, int width, int height, int channels, double sigma) {
    if (sigma <= 0) return;
    std::vector<int> scratch(values.size());
    for (int boxSize : boxSizesFor(sigma)) {
        const int radius = (boxSize - 1) / 2;
        // The rows go into the scratch array and the columns come back, so each box ends with its
        // result in `values`.
        boxBlurPass(values, scratch, width, height, channels, radius, true);
        boxBlurPass(scratch, values, width, height, channels, radius, false);
    }
}

void blurImage(QImage& image, double sigma) {
    if (image.isNull() || sigma <= 0) return;
    // Premultiplied channels weigh each colour by its alpha, so transparent pixels don't tint
    // their neighbours.
    if (image.format() != QImage::Format_ARGB32_Premultiplied)
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const int w = image.width();
    const int h = image.height();
    std::vector<int> a(static_cast<size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            const size_t i = (static_cast<size_t>(y) * w + x) * 4;
            a[i] = qAlpha(line[x]);
            a[i + 1] = qRed(line[x]);
            a[i + 2] = qGreen(line[x]);
            a[i + 3] = qBlue(line[x]);
        }
    }
    // Scales sigma to device pixels: sigma 4 at ratio 2 blurs with 8.
    blurChannels(a, w, h, 4, sigma * image.devicePixelRatio());
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const size_t i = (static_cast<size_t>(y) * w + x) * 4;
            const int alpha = std::clamp(a[i], 0, 255);
            // Premultiplied: no channel may exceed the alpha.
            line[x] = qRgba(std::min(a[i + 1], alpha), std::min(a[i + 2], alpha), std::min(a[i + 3], alpha), alpha);
        }
    }
}
