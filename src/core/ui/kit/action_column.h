#pragma once

#include <QList>
#include <QWidget>

class QVBoxLayout;

// The action row of a sheet or dialog: its actions one under the other,
// buttons across the whole width and text controls where their alignment
// puts them. A column that holds nothing shown asks for no height, so the
// frame gives it no room; a screen whose actions change with its state (a
// step, a pairing) puts the actions of each state in one column it keeps.
class ActionColumn : public QWidget {
    Q_OBJECT

public:
    static constexpr int kSpacing = 8;

    explicit ActionColumn(QWidget* parent = nullptr, int spacing = kSpacing);

    void addAction(QWidget* action, Qt::Alignment alignment = {});
    // Room around the actions (the padding of the body they close).
    void setMargins(const QMargins& margins);
    // Removes and deletes every action.
    void clear();
    const QList<QWidget*>& actions() const { return m_actions; }
    // Whether one of its actions is shown (a column without one asks for no room).
    bool holdsShownAction() const;

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

private:
    QVBoxLayout* m_layout;
    QList<QWidget*> m_actions;
};
