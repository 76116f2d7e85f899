#pragma once

#include "account/user_info.h"
#include "shop/plan.h"

#include <QWidget>

#include <optional>

class PlainTextView;

// The content of the discount sheet: the total discount large, its
// explanation, then a row for the personal discount and one for the
// membership discount (with the partner plan it comes from when known),
// each present only when above 0.
class DiscountSheet : public QWidget {
    Q_OBJECT

public:
    DiscountSheet(const UserInfo& user, std::optional<Plan> promoterPlan, QWidget* parent = nullptr);

    PlainTextView* totalView() const { return m_total; }
    // The rows' labels, values and sub-labels as shown.
    struct Row {
        QString label;
        std::optional<QString> subLabel;
        QString value;
    };
    const QList<Row>& rows() const { return m_rows; }
    // The colour of the total: the promoter plan's accent, else #C43945.
    const QColor& totalColor() const { return m_color; }

private:
    PlainTextView* m_total;
    QList<Row> m_rows;
    QColor m_color;
};
