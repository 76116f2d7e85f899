#pragma once

#include <QByteArray>
#include <QColor>
#include <QWidget>

#include <optional>
#include <vector>

// How much of a QR code may be damaged and still read.
enum class QrErrorLevel { low, medium, quartile, high };

// The modules of an encoded QR code, row by row; true is a dark module.
struct QrMatrix {
    int width = 0;
    std::vector<bool> modules;

    bool isDark(int x, int y) const { return modules[static_cast<size_t>(y * width + x)]; }
};

// `data` as a QR code of the smallest version that holds it (8-bit mode);
// none when it cannot be encoded (empty or too long for any version).
std::optional<QrMatrix> encodeQrCode(const QByteArray& data, QrErrorLevel level = QrErrorLevel::low);

// The QR code of a text filling a square of `size`, inside a padding of 10:
// square modules and finder patterns without gaps between them, over the
// background (transparent unless set). A text that cannot be encoded draws
// only the background; isEncoded() tells.
class QrCodeView : public QWidget {
    Q_OBJECT

public:
    static constexpr int kPadding = 10;

    struct Style {
        QColor background = Qt::transparent;
        QColor modules = Qt::black;
        QrErrorLevel level = QrErrorLevel::low;
    };

    QrCodeView(const QString& data, int size, QWidget* parent = nullptr);
    QrCodeView(const QString& data, int size, Style style, QWidget* parent = nullptr);

    bool isEncoded() const { return m_matrix.has_value(); }
    const std::optional<QrMatrix>& matrix() const { return m_matrix; }
    QString data() const { return m_data; }
    const Style& style() const { return m_style; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_data;
    Style m_style;
    std::optional<QrMatrix> m_matrix;
};
