#pragma once

#include <QPointer>
#include <QWidget>

class IllustratedEmptyState;
class InviteController;
class InviteListBox;

// The user's invite codes from the page's InviteController, rebuilt
// whenever the codes change: the empty state without codes, else one
// InviteCodeRow per code in the service's order in a box at most 268.8
// high that scrolls inside itself when the limit cuts it.
class InviteCodeList : public QWidget {
    Q_OBJECT

public:
    static constexpr qreal kMaxHeight = 268.8;

    explicit InviteCodeList(InviteController& controller, QWidget* parent = nullptr);

    InviteListBox* box() const { return m_box; }
    IllustratedEmptyState* emptyState() const { return m_empty; }

private:
    void rebuild();

    QPointer<InviteController> m_controller;
    InviteListBox* m_box;
    IllustratedEmptyState* m_empty;
};
