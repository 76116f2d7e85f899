/*
 * Encodes bytes with libqrencode into a square matrix of booleans and paints the dark ones as
 * filled rectangles. The constructor converts the text to UTF-8 and encodes it once; a paint only
 * reads the stored result. When encoding gives nothing, the widget keeps its fixed size and paints
 * just the background.
 */
#include "core/ui/kit/qr_code_view.h"

#include <QPainter>

#include <qrencode.h>

#include <memory>

namespace {
QRecLevel toQrLevel(QrErrorLevel level) {
    switch (level) {
    case QrErrorLevel::low: return QR_ECLEVEL_L;
    case QrErrorLevel::medium: return QR_ECLEVEL_M;
    case QrErrorLevel::quartile: return QR_ECLEVEL_Q;
    case QrErrorLevel::high: return QR_ECLEVEL_H;
    }
    return QR_ECLEVEL_L;
}
}  // namespace

std::optional<QrMatrix> encodeQrCode(const QByteArray& data, QrErrorLevel level) {
    if (data.isEmpty()) return std::nullopt;
    // Version 0: the smallest that holds the data.
    std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeData(static_cast<int>(data.size()), reinterpret_cast<const unsigned char*>(data.constData()), 0,
                          toQrLevel(level)),
        &QRcode_free);
    // The encoder returns null on failure; the matrix is a copy, so the library's code can be
    // freed on return.
    if (!code || code->width <= 0) return std::nullopt;
    QrMatrix matrix;
    matrix.width = code->width;
    const size_t count = static_cast<size_t>(code->width) * static_cast<size_t>(code->width);
    matrix.modules.resize(count);
    // The lowest bit of each byte is the module's colour.
    for (size_t i = 0; i < count; ++i) matrix.modules[i] = (code->data[i] & 1) != 0;
    return matrix;
}

QrCodeView::QrCodeView(const QString& data, int size, QWidget* parent) : QrCodeView(data, size, Style{}, parent) {}

QrCodeView::QrCodeView(const QString& data, int size, Style style, QWidget* parent)
    : QWidget(parent), m_data(data), m_style(style), m_matrix(encodeQrCode(data.toUtf8(), style.level)) {
    setFixedSize(size, size);
    setAccessibleName(QStringLiteral("qr code"));
}

void QrCodeView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (m_style.background.alpha() > 0) painter.fillRect(rect(), m_style.background);
    if (!m_matrix) return;
    // The padding comes off both sides, so a widget of 20 pixels or less has no room for modules.
    const double side = std::min(width(), height()) - 2.0 * kPadding;
    if (side <= 0) return;
    const double module = side / m_matrix->width;
    // Each module's edges on the same rounded grid, so neighbours meet without seams.
    auto edge = [&](int index) { return kPadding + qRound(index * module); };
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_style.modules);
    for (int y = 0; y < m_matrix->width; ++y) {
        for (int x = 0; x < m_matrix->width; ++x) {
            if (!m_matrix->isDark(x, y)) continue;
            // A QRect built from two points includes both corners, hence the - 1. At size 120 with
            // 21 modules a module is 100 / 21 = 4.76, the edges fall on 10, 15, 20, 24, and the
            // first columns are 5, 5 and 4 pixels wide.
            painter.drawRect(QRect(QPoint(edge(x), edge(y)), QPoint(edge(x + 1) - 1, edge(y + 1) - 1)));
        }
    }
}
