#pragma once

#include <QPointer>
#include <QWidget>

class IllustratedEmptyState;
class InviteController;
class InviteListBox;
class LoadMoreTrigger;
class PlainTextView;

// The commissions of the page's InviteController in the order loaded,
// rebuilt whenever they or the paging flags change: the empty state
// without any, else one InviteCommissionRow per commission in a box at most
// 352 high, and 8 below it the footer ("invite.commissions.loadingMore",
// "invite.commissions.loadMore" or "invite.commissions.noMore"; text only).
// When the limit cuts the list it scrolls inside its box, and a scroll
// within 120 of its end asks the controller for the next page (the kit's
// LoadMoreTrigger, which also asks while the rows do not fill the box).
class InviteCommissionsView : public QWidget {
    Q_OBJECT

public:
    static constexpr qreal kMaxHeight = 352;
    static constexpr int kEndDistance = 120;

    explicit InviteCommissionsView(InviteController& controller, QWidget* parent = nullptr);

    InviteListBox* box() const { return m_box; }
    IllustratedEmptyState* emptyState() const { return m_empty; }
    PlainTextView* footer() const { return m_footer; }
    LoadMoreTrigger* trigger() const { return m_trigger; }

private:
    void rebuild();
    void updateFooter();

    QPointer<InviteController> m_controller;
    InviteListBox* m_box;
    IllustratedEmptyState* m_empty;
    PlainTextView* m_footer;
    LoadMoreTrigger* m_trigger;
};
