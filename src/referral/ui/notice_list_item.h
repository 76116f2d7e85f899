#pragma once

#include "core/ui/kit/tappable_widget.h"
#include "referral/notice.h"

class PlainTextView;

// One notice of the notification centre: a campaign badge (brand colour
// while unread, secondary when read), the title (bolder while unread, at
// most 2 lines) followed by the creation date when it has one, the plain
// text of the content (at most 4 lines), and at the end a brand dot while
// unread or a chevron once read. The pointer shows a hand and hovering
// highlights the row.
class NoticeListItem : public TappableWidget {
    Q_OBJECT

public:
    static constexpr int kPaddingX = 16;
    static constexpr int kPaddingY = 14;
    static constexpr int kBadge = 40;
    static constexpr qreal kBadgeRadius = 12;
    static constexpr qreal kBadgeIcon = 20;
    static constexpr int kGap = 12;
    static constexpr int kDateGap = 8;
    static constexpr int kLineGap = 4;
    static constexpr int kTrailing = 20;
    static constexpr qreal kDot = 8;

    NoticeListItem(const Notice& notice, bool unread, std::function<void()> onTap, QWidget* parent = nullptr);

    const Notice& notice() const { return m_notice; }
    bool isUnread() const { return m_unread; }
    void setUnread(bool unread);
    // Whether the row is highlighted by the pointer over it.
    bool isHovered() const { return m_hovered; }

    PlainTextView* titleView() const { return m_title; }
    // nullptr when the notice has no date.
    PlainTextView* dateView() const { return m_date; }
    PlainTextView* previewView() const { return m_preview; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    int textLeft() const { return kPaddingX + kBadge + kGap; }
    int textWidth(int width) const;
    int dateWidth() const;
    void applyWeight();

    Notice m_notice;
    bool m_unread;
    bool m_hovered = false;
    PlainTextView* m_title;
    PlainTextView* m_date = nullptr;
    PlainTextView* m_preview;
};
