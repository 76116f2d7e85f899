#pragma once

#include "core/ui/kit/modal_frame.h"
#include "referral/notice.h"
#include "referral/unread_popup_result.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>

#include <chrono>

class LinkButton;
class NoticeBodyPane;
class NoticeHeading;
class NoticePanelHeader;
class PlainTextView;
class PrimaryButton;
class TappableWidget;

// The start-up popup of the unread notices, one at a time, on the kit's
// modal frame. Its header: the "new" tag and, with more than one notice, the
// pager (position, previous, next); the notice's heading and a divider. Its
// body: the notice's content, scrolling in the remaining height. Its action
// row, in view however long the notice: a full-width "notice.popup.gotIt"
// and, under it, the link "notice.popup.viewAll". At most 520 wide and 78 %
// of the window. It is as high as its tallest notice needs, on every page, so
// the pager and the buttons stay where they are while the user pages (a
// shorter notice leaves room under its body). It notes which notices were
// shown and changes no stored state.
class UnreadPopup : public ModalFrame {
    Q_OBJECT

public:
    static constexpr int kMaxWidth = 520;
    static constexpr int kPadding = 24;
    static constexpr int kRowHeight = 28;
    static constexpr int kHeadingGap = 12;
    static constexpr int kDividerGap = 14;
    static constexpr int kButtonGap = 16;
    static constexpr int kLinkGap = 4;
    static constexpr int kBottomPadding = 12;
    static constexpr std::chrono::milliseconds kEnter{300};
    static constexpr qreal kEnterScale = 0.92;

    // `notices` must not be empty.
    explicit UnreadPopup(QList<Notice> notices, QWidget* parent = nullptr);

    int index() const { return m_index; }
    int count() const { return static_cast<int>(m_notices.size()); }
    bool hasPrevious() const { return m_index >= 1; }
    bool hasNext() const { return m_index < count() - 1; }
    // Shows notice `index` (only within 0 … count − 1) and notes it as viewed.
    void goTo(int index);
    // The viewed indices in the order they were first shown.
    const QList<int>& viewed() const { return m_viewed; }
    QList<Notice> viewedNotices() const;
    // Closes the popup with `action` and the viewed notices.
    void close(UnreadPopupAction action);

    // The pager is null with a single notice.
    PlainTextView* positionText() const { return m_position; }
    TappableWidget* previousButton() const { return m_previous; }
    TappableWidget* nextButton() const { return m_next; }
    QWidget* tagPill() const { return m_tag; }
    NoticeHeading* heading() const;
    NoticeBodyPane* bodyPane() const { return m_body; }
    PrimaryButton* gotItButton() const { return m_gotIt; }
    LinkButton* viewAllButton() const { return m_viewAll; }
    QRectF dividerRect() const;

    // The frame's height with room for the tallest notice.
    int heightForWidth(int width) const override;

    // The result a closing answer carries, and its reading back.
    static QVariant encodeResult(UnreadPopupAction action, const QList<int>& viewed);
    static UnreadPopupResult decodeResult(const QVariant& value, const QList<Notice>& notices);

protected:
    void changeEvent(QEvent* event) override;

private:
    // The height of a notice's heading and body in a frame `width` wide, as
    // the frame measures them.
    static int noticeHeight(const NoticeHeading* heading, const NoticeBodyPane* body, int width);
    // The same for the tallest notice.
    int tallestNoticeHeight(int width) const;
    void showCurrent();

    QList<Notice> m_notices;
    int m_index = 0;
    QList<int> m_viewed{0};
    QWidget* m_tag;
    PlainTextView* m_position = nullptr;
    TappableWidget* m_previous = nullptr;
    TappableWidget* m_next = nullptr;
    NoticePanelHeader* m_header;
    NoticeBodyPane* m_body;
    PrimaryButton* m_gotIt;
    LinkButton* m_viewAll;
    // Hidden, for measuring the other notices.
    NoticeHeading* m_measuredHeading = nullptr;
    NoticeBodyPane* m_measuredBody = nullptr;
    mutable QHash<int, int> m_tallestAt;
};

// Shows the popup over the root overlay: barrier black at 0x8A that closes
// it on a tap, entering in 300 ms (a fade and a growth from 0.92, on the
// cubic (0.215, 0.61, 0.355, 1)). Answers the button's action and the viewed
// notices; closed any other way, or without a window or notices,
// (dismissed, none).
QCoro::Task<UnreadPopupResult> showUnreadPopup(QList<Notice> notices);
