/*
 * Stacks actions in a vertical layout and reports a zero size when none of them is shown. A list
 * kept beside the layout drives that visibility test and lets clear() empty both together.
 */
#include "core/ui/kit/action_column.h"

#include <QVBoxLayout>

#include <algorithm>

ActionColumn::ActionColumn(QWidget* parent, int spacing) : QWidget(parent), m_layout(new QVBoxLayout(this)) {
    setObjectName(QStringLiteral("ActionColumn"));
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(spacing);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void ActionColumn::addAction(QWidget* action, Qt::Alignment alignment) {
    m_actions.append(action);
    m_layout->addWidget(action, 0, alignment);
}

void ActionColumn::setMargins(const QMargins& margins) {
    m_layout->setContentsMargins(margins);
}

bool ActionColumn::holdsShownAction() const {
    // isVisibleTo() asks whether the action would show if the column did, so the answer also holds
    // before the column itself is on screen. An empty list gives false.
    return std::any_of(m_actions.begin(), m_actions.end(),
                       [this](const QWidget* action) { return action->isVisibleTo(this); });
}

QSize ActionColumn::sizeHint() const {
    return holdsShownAction() ? QWidget::sizeHint() : QSize(0, 0);
}

bool ActionColumn::hasHeightForWidth() const {
    return m_layout->hasHeightForWidth();
}

int ActionColumn::heightForWidth(int width) const {
    return holdsShownAction() ? QWidget::heightForWidth(width) : 0;
}

void ActionColumn::clear() {
    for (QWidget* action : std::as_const(m_actions)) {
        m_layout->removeWidget(action);
        action->hide();
        // Deletion waits for the event loop, so an action may call clear() from its own handler;
        // hiding it first takes it off screen at once.
        action->deleteLater();
    }
    m_actions.clear();
}

#include "moc_action_column.cpp"
