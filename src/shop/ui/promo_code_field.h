#pragma once

#include "shop/order_preview.h"

#include <QColor>
#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class AppTextField;
class CompactActionButton;
class LinkButton;
class PlainTextView;

// The promo-code entry of the checkout sheets. Without an applied code: the
// code field ("plans.checkout.promo"), the apply button in the accent
// colour (spinning while the preview with the code runs) and a hint line
// under them: the error, or "plans.checkout.promo.optional". With one: a
// tinted strip "plans.checkout.promo.appliedCode" and "plans.checkout.promo.remove".
// The applied code belongs to the sheet; the field mirrors it.
class PromoCodeField : public QWidget {
    Q_OBJECT

public:
    struct Callbacks {
        // The sheet's preview with the code; its failure is the refusal.
        std::function<QCoro::Task<OrderPreview>(QString code)> apply;
        // The preview with the code it applied.
        std::function<void(OrderPreview preview, QString code)> applied;
        std::function<void()> removed;
    };

    PromoCodeField(QColor accent, std::optional<QString> sheetCode, Callbacks callbacks, QWidget* parent = nullptr);

    // The typed code without white space; a bad one shows its error and
    // sends nothing. Success applies the answer's code (else the one sent)
    // and toasts "plans.checkout.promo.applied"; a refusal shows its message
    // under the field. Nothing happens once the field has left the screen.
    QCoro::Task<> apply();
    // Clears the code, the error and the text, then tells the sheet.
    void remove();
    // The sheet's code: a new one shows as applied while none is.
    void syncFromSheet(std::optional<QString> code);

    const std::optional<QString>& appliedCode() const { return m_applied; }
    const std::optional<QString>& errorText() const { return m_error; }
    bool isBusy() const { return m_busy; }
    AppTextField* field() const { return m_field; }
    CompactActionButton* applyButton() const { return m_apply; }
    LinkButton* removeButton() const { return m_remove; }
    // The hint line's text and the applied strip's text.
    QString hintText() const;
    QString appliedText() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

private:
    static QCoro::Task<> run(QPointer<PromoCodeField> field, QString code);
    void setBusy(bool busy);
    void setError(std::optional<QString> error);
    void refresh();

    QColor m_accent;
    Callbacks m_callbacks;
    std::optional<QString> m_sheetCode;
    std::optional<QString> m_applied;
    std::optional<QString> m_error;
    bool m_busy = false;
    QWidget* m_entry;
    AppTextField* m_field;
    CompactActionButton* m_apply;
    QWidget* m_hintIcon;
    PlainTextView* m_hint;
    QWidget* m_strip;
    QWidget* m_checkIcon;
    PlainTextView* m_appliedLabel;
    LinkButton* m_remove;
};
