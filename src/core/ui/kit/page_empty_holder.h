#pragma once

#include <QPointer>
#include <QWidget>

class IllustratedEmptyState;
class LoadErrorView;

// A page's empty state in a box as high as a share of the page (at least
// the state's own height), put in the page's scrolling area so a pull
// works there too. It takes the state over.
class PageEmptyHolder : public QWidget {
    Q_OBJECT

public:
    PageEmptyHolder(const QWidget* page, double share, IllustratedEmptyState* state, QWidget* parent = nullptr);

    IllustratedEmptyState* state() const { return m_state; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override { return QSize(320, heightForWidth(320)); }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QPointer<const QWidget> m_page;
    double m_share;
    IllustratedEmptyState* m_state;
};

// A page's load error below a gap of 48 (16 at the sides and bottom), at
// the top of its box. It takes the view over.
class PageErrorHolder : public QWidget {
    Q_OBJECT

public:
    explicit PageErrorHolder(LoadErrorView* view, QWidget* parent = nullptr);
};
