#pragma once

#include <vector>

class QImage;

// Blurs `values` in place: `width` × `height` pixels of `channels` ints each,
// with a Gaussian of `sigma` pixels approximated by three box blurs. Outside
// the pixels counts as zero.
void blurChannels(std::vector<int>& values, int width, int height, int channels, double sigma);

// Blurs `image` (any format; it becomes premultiplied ARGB32) with a
// Gaussian of `sigma` pixels, approximated by three box blurs, the way the
// kit's shadows are blurred. Outside the image counts as transparent.
void blurImage(QImage& image, double sigma);
