#pragma once

#include "connection/connection_ui_hooks.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QWidget>

#include <optional>

class PlainTextView;

// The connection's own dialogs (consent, start failures, helper approval):
// a title, a body, an optional smaller detail line and the buttons of the
// choice, stacked (filled, outlined, then text buttons). Each button closes
// the dialog with its answer; a button without one closes it without.
class ConnectionChoiceDialog : public QWidget {
    Q_OBJECT

public:
    static constexpr int kMaxWidth = 360;

    explicit ConnectionChoiceDialog(ConnectionChoice choice, QWidget* parent = nullptr);

    const QList<QWidget*>& buttons() const { return m_buttons; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void layoutChildren();

    PlainTextView* m_title;
    PlainTextView* m_body;
    PlainTextView* m_detail = nullptr;
    QList<QWidget*> m_buttons;
};

// Shows the choice over the app's root overlay; none without a window or
// when it closed without an answer.
QCoro::Task<std::optional<QString>> showConnectionChoice(ConnectionChoice choice);
