#pragma once

#include <QWidget>

class PlainTextView;

// The pack page's note that the user's current plan is no longer on sale:
// an amber-tinted box (amber at 10 %, corner radius 8) with an info icon
// and "plans.current.delisted.named" (with the plan's name) or, without a
// name, "plans.current.delisted".
class DelistedNotice : public QWidget {
    Q_OBJECT

public:
    explicit DelistedNotice(QWidget* parent = nullptr);

    // "" for a plan without a name.
    void setPlanName(const QString& name);
    const QString& planName() const { return m_name; }
    PlainTextView* textView() const { return m_text; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void refreshText();

    QString m_name;
    PlainTextView* m_text;
};
