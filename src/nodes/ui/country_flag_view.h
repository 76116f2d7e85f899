#pragma once

#include <QImage>
#include <QString>
#include <QWidget>

struct AppPalette;
class QPainter;

// The app's flag of a country code, "icons/flags/png250px/" + the lower-case
// code + ".png" in the resources (one per ISO 3166-1 alpha-2 code, 250 px
// wide); a null image when the set has none for the code or it cannot be
// decoded. Images are decoded once per run.
QImage countryFlagImage(const QString& countryCode);

// What stands in for a flag that cannot be loaded: a globe in the
// secondary text colour, `size` px, centred in `box`.
void paintFlagFallbackIcon(QPainter& painter, const QRectF& box, const AppPalette& palette, qreal size);

// A country's flag cropped to fill its box with rounded corners; the globe
// in its place when the code has no flag.
class CountryFlagView : public QWidget {
    Q_OBJECT

public:
    CountryFlagView(QString countryCode, QSize size, qreal radius, QWidget* parent = nullptr);

    void setCountryCode(const QString& countryCode);
    const QString& countryCode() const { return m_code; }
    // Whether the flag image is drawn (false: the globe).
    bool showsFlag() const { return !m_image.isNull(); }

    QSize sizeHint() const override { return m_size; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_code;
    QSize m_size;
    qreal m_radius;
    QImage m_image;
};

// Draws `image` scaled to cover `box` (cut at the sides or top and bottom),
// clipped to the rounded box.
void paintImageCover(QPainter& painter, const QImage& image, const QRectF& box, qreal radius);
