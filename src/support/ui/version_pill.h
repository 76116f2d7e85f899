#pragma once

#include <QColor>
#include <QWidget>

#include <functional>

class AppPalette;
class PlainTextView;

// A version in a rounded box: the label over "v" and the version, the
// version in its colour, the box in its fill (both from the palette, so a
// theme change repaints them).
class VersionPill : public QWidget {
    Q_OBJECT

public:
    using ColorRole = std::function<QColor(const AppPalette&)>;

    VersionPill(const QString& labelKey, const QString& version, ColorRole color, ColorRole fill,
                QWidget* parent = nullptr);

    QString versionText() const;

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    PlainTextView* m_label;
    PlainTextView* m_version;
    ColorRole m_fill;
};
