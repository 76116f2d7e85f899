#pragma once

#include <QWidget>

class PlainTextView;
class UserController;

// The gradient pill of a partner: the promoter plan's card gradient from the
// top-left to the bottom-right corner, a soft shadow in its first colour, a
// white premium icon and "plans.membership.badge" in white.
class MembershipBadge : public QWidget {
    Q_OBJECT

public:
    static constexpr int kHeight = 22;

    explicit MembershipBadge(qint64 promoterPlanId, QWidget* parent = nullptr);

    qint64 promoterPlanId() const { return m_planId; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    qint64 m_planId;
};

// Who is signed in: the e-mail (one line), the plan line (at most two) and,
// after it, the membership badge of a partner. Rebuilds whenever the user
// info or the subscription changes.
class ProfileHeader : public QWidget {
    Q_OBJECT

public:
    explicit ProfileHeader(UserController& user, QWidget* parent = nullptr);

    PlainTextView* emailView() const { return m_email; }
    PlainTextView* planLineView() const { return m_planLine; }
    // Null while no badge shows.
    MembershipBadge* badge() const { return m_badge; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void rebuild();

    UserController& m_user;
    PlainTextView* m_email;
    PlainTextView* m_planLine;
    MembershipBadge* m_badge = nullptr;
    class QHBoxLayout* m_planRow;
};
