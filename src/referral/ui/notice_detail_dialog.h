#pragma once

#include "referral/notice.h"

#include <QCoro/QCoroTask>
#include <QWidget>

class NoticeBodyScroll;
class NoticeHeading;
class PrimaryButton;

// One notice read in full: its heading (the title, and the date when it has
// one), a divider in the brand tint, its body in a scroll view that takes
// only the height the content needs and shrinks to what the dialog leaves
// it, and a full-width "common.ok" that closes only this dialog. As tall as
// its content up to 78 % of the window, at most 560 wide.
class NoticeDetailDialog : public QWidget {
    Q_OBJECT

public:
    static constexpr int kMaxWidth = 560;
    static constexpr int kPadding = 24;
    static constexpr int kDividerGap = 14;
    static constexpr int kButtonGap = 16;

    explicit NoticeDetailDialog(const Notice& notice, QWidget* parent = nullptr);

    const Notice& notice() const { return m_notice; }
    NoticeHeading* heading() const { return m_heading; }
    NoticeBodyScroll* bodyScroll() const { return m_body; }
    PrimaryButton* okButton() const { return m_ok; }
    // The divider's line in dialog coordinates.
    QRectF dividerRect() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    int headerBottom(int width) const;

    Notice m_notice;
    NoticeHeading* m_heading;
    NoticeBodyScroll* m_body;
    PrimaryButton* m_ok;
};

// Shows the notice's detail dialog over the current screen (a tap beside it
// closes it too) and completes when it is closed; nothing without a window.
QCoro::Task<> showNoticeDialog(Notice notice);
