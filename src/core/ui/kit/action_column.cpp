#include "core/ui/kit/action_column.h"

#include <QVBoxLayout>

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

void ActionColumn::clear() {
    for (QWidget* action : std::as_const(m_actions)) {
        m_layout->removeWidget(action);
        action->hide();
        action->deleteLater();
    }
    m_actions.clear();
}

#include "moc_action_column.cpp"
