#pragma once

#include <QList>
#include <QWidget>

class PeriodOptionTile;

// Rows of two compact tiles, 8 apart both ways; an odd last tile leaves the
// second cell empty.
class PeriodOptionGrid : public QWidget {
    Q_OBJECT

public:
    static constexpr int kGap = 8;

    explicit PeriodOptionGrid(QList<PeriodOptionTile*> tiles, QWidget* parent = nullptr);

    const QList<PeriodOptionTile*>& tiles() const { return m_tiles; }

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QList<PeriodOptionTile*> m_tiles;
};
