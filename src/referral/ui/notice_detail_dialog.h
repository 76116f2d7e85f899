#pragma once

#include "core/ui/kit/modal_frame.h"
#include "referral/notice.h"

#include <QCoro/QCoroTask>

class NoticeBodyPane;
class NoticeHeading;
class NoticePanelHeader;
class PrimaryButton;

// One notice read in full, on the kit's modal frame: its header (the title,
// the date when it has one, and a divider in the brand tint), its body, which
// takes only the height the content needs and scrolls in what the dialog
// leaves it, and the action row of a full-width "common.ok" that closes only
// this dialog, in view however long the notice. As tall as its content up to
// 78 % of the window, at most 560 wide.
class NoticeDetailDialog : public ModalFrame {
    Q_OBJECT

public:
    static constexpr int kMaxWidth = 560;
    static constexpr int kPadding = 24;
    static constexpr int kDividerGap = 14;
    static constexpr int kButtonGap = 16;

    explicit NoticeDetailDialog(const Notice& notice, QWidget* parent = nullptr);

    const Notice& notice() const { return m_notice; }
    NoticeHeading* heading() const;
    NoticeBodyPane* bodyPane() const { return m_body; }
    PrimaryButton* okButton() const { return m_ok; }
    // The divider's line in dialog coordinates.
    QRectF dividerRect() const;

private:
    Notice m_notice;
    NoticePanelHeader* m_header;
    NoticeBodyPane* m_body;
    PrimaryButton* m_ok;
};

// Shows the notice's detail dialog over the current screen (a tap beside it
// closes it too) and completes when it is closed; nothing without a window.
QCoro::Task<> showNoticeDialog(Notice notice);
