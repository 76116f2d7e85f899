#pragma once

#include <QWidget>

class ProgressRing;

// The first-load placeholder of a list: a 20 px brand spinner centred in
// the space it is given.
class ListLoadingPlaceholder : public QWidget {
    Q_OBJECT

public:
    explicit ListLoadingPlaceholder(QWidget* parent = nullptr);

    QSize sizeHint() const override { return QSize(20, 20); }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    ProgressRing* m_ring;
};
