#pragma once

class QImage;

// Blurs `image` (any format; it becomes premultiplied ARGB32) with a
// Gaussian of `sigma` pixels, approximated by three box blurs, the way the
// kit's shadows are blurred. Outside the image counts as transparent.
void blurImage(QImage& image, double sigma);
