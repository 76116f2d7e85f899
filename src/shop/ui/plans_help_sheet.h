#pragma once

#include "core/ui/kit/expandable_help_item.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class PlainTextView;

// One question of the plans help sheet: the kit's expandable help entry
// (help icon, question, turning chevron, the answer revealed over 260 ms on
// the ease-in-out curve); created open it starts fully open.
class PlansFaqTile : public ExpandableHelpItem {
    Q_OBJECT

public:
    PlansFaqTile(QString questionKey, QString answerKey, bool open, std::function<void()> onTap,
                 QWidget* parent = nullptr);

    const QString& questionKey() const { return m_question; }
    const QString& answerKey() const { return m_answer; }

private:
    QString m_question;
    QString m_answer;
};

// The plans questions and answers: the intro, then q1 … q4 and, while the
// catalogue holds a partner plan, q5. The answers of q2 (a renewal that
// resets the traffic) and q4 (the surplus credit) follow the current
// subscription and site configuration, chosen at each build. At most one
// entry is open; tapping the open one closes it.
class PlansHelpSheet : public QWidget {
    Q_OBJECT

public:
    explicit PlansHelpSheet(QWidget* parent = nullptr);

    const QList<PlansFaqTile*>& tiles() const { return m_tiles; }
    std::optional<int> openIndex() const { return m_open; }
    void tap(int index);
    // Builds the entries again from the current state.
    void rebuild();

    // The question and answer keys of the entries as they are now.
    static QList<QPair<QString, QString>> entries();

protected:
    void changeEvent(QEvent* event) override;

private:
    class QVBoxLayout* m_list;
    QList<PlansFaqTile*> m_tiles;
    std::optional<int> m_open;
};

// The sheet "plans.help.title" with a PlansHelpSheet; completes when closed.
QCoro::Task<> showPlansHelpSheet();
