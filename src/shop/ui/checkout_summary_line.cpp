/*
 * Shows a label on the left and an amount on the right of one checkout line, with larger type and
 * stronger colours when emphasised. The amount takes its natural width up to half the line, and
 * the label gets what remains after the gap. heightForWidth and place repeat this split and must
 * change together, or the texts get heights measured for other widths.
 */
#include "shop/ui/checkout_summary_line.h"

#include "core/ui/kit/amount_text.h"
#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/plain_text_view.h"
#include "core/ui/kit/text_style.h"

#include <algorithm>

namespace {
constexpr int kLineGap = 12;
}  // namespace

CheckoutSummaryLine::CheckoutSummaryLine(QString label, QString amount, bool emphasised, QWidget* parent)
    : QWidget(parent), m_emphasised(emphasised) {
    const TextStyle labelStyle = emphasised ? TextStyle{16, 600, 1.35, {}} : TextStyle{14, 400, 1.4, {}};
    const TextStyle amountStyle = emphasised ? TextStyle{20, 600, 1.3, {}} : TextStyle{14, 600, 1.4, {}};
    m_label = new PlainTextView(label, labelStyle, this);
    // The callback picks from the palette it is handed, so no colour is fixed at construction.
    m_label->setColorRole(
        [emphasised](const AppPalette& palette) { return emphasised ? palette.textPrimary : palette.textSecondary; });
    m_amount = new AmountText(amount, amountStyle, 2, this);
    m_amount->setAlignment(Qt::AlignRight);
    m_amount->setColorRole(
        [emphasised](const AppPalette& palette) { return emphasised ? palette.brand : palette.textPrimary; });
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QString CheckoutSummaryLine::label() const {
    return m_label->text();
}

QString CheckoutSummaryLine::amountText() const {
    return m_amount->text();
}

void CheckoutSummaryLine::setAmount(const QString& amount) {
    m_amount->setAmount(amount);
    // The new amount may need another width, so the parent layout is told. place runs directly as
    // well, because no resize event comes when the line keeps its size.
    updateGeometry();
    place();
}

int CheckoutSummaryLine::heightForWidth(int width) const {
    // At a width of 300, an amount of 80 leaves the label 208; an amount of 200 is held to 150 and
    // leaves 138.
    const int amountWidth = std::min(m_amount->sizeHint().width(), width / 2);
    const int labelWidth = std::max(0, width - amountWidth - kLineGap);
    return std::max(m_label->heightForWidth(labelWidth), m_amount->heightForWidth(amountWidth));
}

QSize CheckoutSummaryLine::sizeHint() const {
    const int width = m_label->sizeHint().width() + kLineGap + m_amount->sizeHint().width();
    // The height is measured at a width of at least 200, so that very short texts are not measured
    // in a tiny line.
    return {width, heightForWidth(std::max(width, 200))};
}

void CheckoutSummaryLine::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    place();
}

void CheckoutSummaryLine::place() {
    const int amountWidth = std::min(m_amount->sizeHint().width(), width() / 2);
    const int labelWidth = std::max(0, width() - amountWidth - kLineGap);
    const int labelHeight = m_label->heightForWidth(labelWidth);
    const int amountHeight = m_amount->heightForWidth(amountWidth);
    // Each text is centred vertically by its own height, as the two can differ in size and line
    // count.
    m_label->setGeometry(0, (height() - labelHeight) / 2, labelWidth, labelHeight);
    m_amount->setGeometry(width() - amountWidth, (height() - amountHeight) / 2, amountWidth, amountHeight);
}

#include "moc_checkout_summary_line.cpp"
