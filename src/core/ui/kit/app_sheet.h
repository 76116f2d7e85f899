#pragma once

#include "core/ui/kit/modal_completion.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QVariant>

#include <memory>
#include <optional>

class QWidget;

// Opens `content` in a modal bottom sheet over the app's root overlay, at
// most 480 wide and centred, framed with `title` and a close button. The
// sheet's `actions` (its submit button, say), when given, stay in view under
// the scrolling content, taken out of it. Answers nullptr (and deletes the
// content) when no window is up yet.
std::shared_ptr<ModalCompletion> openAppSheet(QWidget* content, const QString& title, bool scrollable = true,
                                              QWidget* actions = nullptr);

// Shows the sheet and answers the value its content closes it with, or none
// when it is dismissed (close button, barrier, Escape) or no window is up.
template <typename T = QVariant>
QCoro::Task<std::optional<T>> showAppSheet(QWidget* content, QString title, bool scrollable = true,
                                           QWidget* actions = nullptr) {
    std::shared_ptr<ModalCompletion> completion = openAppSheet(content, title, scrollable, actions);
    if (!completion) co_return std::nullopt;
    QCoro::Task<std::optional<QVariant>> answer = awaitModal(completion);
    const std::optional<QVariant> value = co_await answer;
    if (!value || !value->canConvert<T>()) co_return std::nullopt;
    co_return value->template value<T>();
}

// Closes the sheet (or dialog) that holds `inside` with `value`.
bool closeAppSheet(const QWidget* inside, const QVariant& value);
