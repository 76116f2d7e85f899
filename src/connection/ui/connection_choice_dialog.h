#pragma once

#include "connection/connection_ui_hooks.h"
#include "core/ui/kit/modal_frame.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QWidget>

#include <optional>

class PlainTextView;

// The connection's own dialogs (consent, start failures, helper approval):
// a title, a body, an optional smaller detail line and the buttons of the
// choice, stacked (filled, outlined, then text buttons) in the frame's
// action row. Each button closes the dialog with its answer; a button
// without one closes it without.
class ConnectionChoiceDialog : public ModalFrame {
    Q_OBJECT

public:
    static constexpr int kMaxWidth = 360;

    explicit ConnectionChoiceDialog(ConnectionChoice choice, QWidget* parent = nullptr);

    const QList<QWidget*>& buttons() const { return m_buttons; }

private:
    PlainTextView* m_title;
    PlainTextView* m_body;
    PlainTextView* m_detail = nullptr;
    QList<QWidget*> m_buttons;
};

// Shows the choice over the app's root overlay; none without a window or
// when it closed without an answer.
QCoro::Task<std::optional<QString>> showConnectionChoice(ConnectionChoice choice);
