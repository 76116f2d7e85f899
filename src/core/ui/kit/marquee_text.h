#pragma once

#include "core/timer_service.h"
#include "core/ui/kit/text_style.h"

#include <QWidget>

class AppAnimation;

// One line of text in two styles (before and after the split index) that
// never wraps. When it is wider than its box it scrolls on its own, the
// user cannot scroll it: 2 s rest, to the end at 30 ms per px (1 to 5 s),
// 2 s rest, back in 260 ms, again. Overflow is checked after the first
// frame and after every frame in which the width or the text's length
// changed; each change of it is reported once.
class MarqueeText : public QWidget {
    Q_OBJECT
    Q_PROPERTY(bool overflowing READ isOverflowing NOTIFY overflowChanged)

public:
    static constexpr std::chrono::milliseconds kRest{2000};
    static constexpr std::chrono::milliseconds kBack{260};
    static constexpr int kMsPerPixel = 30;
    static constexpr std::chrono::milliseconds kMinScroll{1000};
    static constexpr std::chrono::milliseconds kMaxScroll{5000};

    MarqueeText(QString text, TextStyle leading, TextStyle trailing, int splitIndex, QWidget* parent = nullptr);

    void setText(const QString& text, int splitIndex);
    // New styles for the two parts (a theme change); the widths are checked again.
    void setStyles(TextStyle leading, TextStyle trailing);
    QString text() const { return m_text; }
    bool isOverflowing() const { return m_overflowing; }
    double scrollOffset() const;
    double maxScrollExtent() const;
    // How long the scroll to the end takes for an overflow of `extent` px.
    static std::chrono::milliseconds scrollDuration(double extent);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void overflowChanged(bool overflowing);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    enum class Leg { none, toEnd, toStart };

    double naturalWidth() const;
    void scheduleCheck();
    void checkOverflow();
    void startCycle();
    void legFinished();

    QString m_text;
    TextStyle m_leading;
    TextStyle m_trailing;
    int m_split;
    bool m_overflowing = false;
    bool m_checkPending = false;
    int m_lastWidth = -1;
    qsizetype m_lastLength = -1;
    Leg m_leg = Leg::none;
    ScopedTimer m_pending;
    AppAnimation* m_scroll;
};
