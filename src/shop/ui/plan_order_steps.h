#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

// Whether a sheet's content is still shown: it exists and its modal layer
// (when it has one) is not leaving.
bool isSheetShown(const QWidget* sheet);

// The buy steps the checkout sheets share once the payment check is done:
// an open newest order closes the sheet, toasts "plans.checkout.pendingExists"
// and opens its detail page, making nothing; else the order is made
// ("order/save") and the sheet closes onto its checkout page. A failure is
// an error toast while the sheet is shown; results after the sheet closed
// are dropped. A top-up passes plan 0, no period and its deposit amount.
QCoro::Task<> placePlanOrder(QPointer<QWidget> sheet, qint64 planId, QString period, std::optional<QString> couponCode,
                             std::optional<qint64> depositAmount = std::nullopt);
