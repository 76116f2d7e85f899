#pragma once

#include "core/ui/kit/app_icons.h"
#include "core/ui/kit/tappable_widget.h"

#include <QList>
#include <QWidget>

#include <functional>
#include <optional>

class CountryFlagView;
class PlainTextView;
class TwoWayToggle;

// Tiles in a grid of equal cells (columns chosen by the width, a fixed
// spacing and aspect ratio), as tall as its rows: the sheet's body scrolls.
class TileGrid : public QWidget {
    Q_OBJECT

public:
    TileGrid(std::function<int(int width)> columnsFor, qreal aspectRatio, QWidget* parent = nullptr);

    void addTile(QWidget* tile);
    const QList<QWidget*>& tiles() const { return m_tiles; }
    int columnsFor(int width) const { return std::max(1, m_columnsFor(width)); }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void place();

    std::function<int(int)> m_columnsFor;
    qreal m_aspect;
    QList<QWidget*> m_tiles;
};

// A country of the find-best picker: its flag, its name (a second line for
// a name too long for one) and a server icon with its node count.
class FindBestCountryTile : public TappableWidget {
    Q_OBJECT

public:
    FindBestCountryTile(const QString& countryCode, const QString& name, int nodeCount, std::function<void()> onTap,
                        QWidget* parent = nullptr);

    const QString& countryCode() const { return m_code; }
    CountryFlagView* flag() const { return m_flag; }

protected:
    QPainterPath tapShape() const override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // The lines the name takes at the tile's width: one, or two for a long name.
    int nameLines() const;

    QString m_code;
    QString m_name;
    int m_count;
    CountryFlagView* m_flag;
};

// A measure of find-best: icon, title and description; a selected tile has
// a brand border, a 4 % brand background and a check (animated over 180 ms).
class FindBestModeTile : public TappableWidget {
    Q_OBJECT

public:
    FindBestModeTile(AppIcon icon, QString title, QString description, bool selected, std::function<void()> onTap,
                     QWidget* parent = nullptr);

    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    void setDescription(const QString& description);
    PlainTextView* descriptionView() const { return m_description; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    QPainterPath tapShape() const override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    AppIcon m_icon;
    bool m_selected;
    PlainTextView* m_title;
    PlainTextView* m_description;
    TwoWayToggle* m_toggle;
};

// A node of the find-best picker: its name on one line, its latency when one
// is given (formatLatency in the latency's colour, also 0 ms), and a check box.
class FindBestNodeTile : public TappableWidget {
    Q_OBJECT

public:
    FindBestNodeTile(QString name, std::optional<int> latencyMs, bool selected, std::function<void()> onTap,
                     QWidget* parent = nullptr);

    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    // The latency text shown ("" without a latency) and its colour.
    QString latencyText() const;
    QColor latencyTextColor() const;

protected:
    QPainterPath tapShape() const override;
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_name;
    std::optional<int> m_latency;
    bool m_selected;
};
