#pragma once

#include <QPointer>
#include <QWidget>

#include <array>

class AppAnimation;
class QStackedLayout;

// Two pages under a bar of two tabs (translation keys). A tap on a tab, a
// horizontal swipe over the pages (a drag or a sideways wheel of more than
// 60 px that is more sideways than upright) or selectIndex switch the page;
// the bar's indicator slides to the selected tab over 200 ms. Starts on
// `initialIndex` (0 or 1).
class TwoTabView : public QWidget {
    Q_OBJECT

public:
    static constexpr int kBarHeight = 44;
    static constexpr int kSwipeDistance = 60;

    TwoTabView(const QString& firstKey, const QString& secondKey, QWidget* first, QWidget* second,
               int initialIndex = 0, QWidget* parent = nullptr);

    int currentIndex() const { return m_index; }
    void selectIndex(int index);
    QWidget* page(int index) const;
    QWidget* bar() const;
    // The centre of tab `index` in the view's coordinates (for taps in tests).
    QPoint tabCentre(int index) const;

signals:
    void currentIndexChanged(int index);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class Bar;

    std::array<QString, 2> m_keys;
    Bar* m_bar;
    QStackedLayout* m_stack;
    int m_index = 0;
    QPoint m_pressAt;
    bool m_pressed = false;
    int m_wheelDx = 0;
};
