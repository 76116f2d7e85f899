/*
 * Lets the user enter a promo code, has the owning sheet check it and then shows it as applied
 * until it is removed. Two child areas, the entry and the applied strip, swap places in refresh()
 * according to whether m_applied holds a code. An attempt goes from apply(), which validates and
 * locks the entry, to run(), which awaits the sheet's preview and reports the result through the
 * callbacks. m_sheetCode remembers the code last agreed with the sheet, so that syncFromSheet()
 * reacts to real changes only.
 */
#include "shop/ui/promo_code_field.h"

#include "api/api_errors.h"
#include "core/app_toast.h"
#include "core/app_translations.h"
#include "core/async.h"
#include "core/ui/kit/app_icons.h"
#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/app_text_field.h"
#include "core/ui/kit/link_button.h"
#include "core/ui/kit/modal_layer.h"
#include "core/ui/kit/plain_text_view.h"
#include "shop/ui/compact_action_button.h"
#include "shop/ui/plans_icons.h"
#include "shop/user_code.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace {
const TextStyle kHintStyle{12, 400, 1.4, {}};
const TextStyle kAppliedStyle{14, 600, 1.4, {}};

// An icon in a colour taken from the window's palette.
class Glyph final : public QWidget {
public:
    Glyph(int size, QWidget* parent) : QWidget(parent), m_size(size) { setFixedSize(size, size); }
    // The colour is kept as a function and asked for at each paint, so a palette change needs no
    // new call here.
    void set(AppIcon icon, std::function<QColor(const AppPalette&)> colour) {
        m_icon = icon;
        m_colour = std::move(colour);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        // Until set() has been called there is nothing to draw.
        if (m_icon.isNull() || !m_colour) return;
        QPainter painter(this);
        AppIcons::paint(painter, QRectF(rect()), m_icon, m_size, m_colour(AppPalette::of(this)));
    }

private:
    int m_size;
    AppIcon m_icon;
    std::function<QColor(const AppPalette&)> m_colour;
};

// The applied strip: the accent at 8 % with a thin border of it.
class Strip final : public QWidget {
public:
    Strip(QColor accent, QWidget* parent) : QWidget(parent), m_accent(accent) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(withOpacity(m_accent, 0.25), 1));
        painter.setBrush(withOpacity(m_accent, 0.08));
        // The half-pixel inset keeps the whole 1 pixel border inside the widget; centred on the
        // outer edge, half of it would be cut off.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    }

private:
    QColor m_accent;
};

// Tells whether a result may still be shown: not once the field is destroyed or the modal layer
// around it is closing. A field outside a modal layer counts as shown for as long as it lives.
bool shownOnScreen(const QPointer<PromoCodeField>& field) {
    if (!field) return false;
    const ModalLayer* layer = ModalLayer::enclosing(field);
    return !layer || !layer->isClosing();
}
}  // namespace

// m_sheetCode is declared before m_applied and so is initialised first. It copies the argument
// before m_applied moves from it; swapping the declarations would make it copy a moved-from value.
PromoCodeField::PromoCodeField(QColor accent, std::optional<QString> sheetCode, Callbacks callbacks, QWidget* parent)
    : QWidget(parent),
      m_accent(accent),
      m_callbacks(std::move(callbacks)),
      m_sheetCode(sheetCode),
      m_applied(std::move(sheetCode)) {
    setObjectName(QStringLiteral("PromoCodeField"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_entry = new QWidget(this);
    auto* entry = new QVBoxLayout(m_entry);
    entry->setContentsMargins(0, 0, 0, 0);
    entry->setSpacing(6);
    AppTextField::Fields fields;
    fields.label = appText(QStringLiteral("plans.checkout.promo"));
    fields.hint = appText(QStringLiteral("plans.checkout.promo.hint"));
    fields.leadingIcon = PlansIcons::localOffer;
    fields.maxLines = 1;
    fields.accent = accent;
    m_field = new AppTextField(fields, m_entry);
    connect(m_field, &AppTextField::submitted, this, [this] {
        // Enter reaches this even while the button has no action, hence the separate busy test.
        if (!m_busy) fireAndForget(apply());
    });
    m_apply = new CompactActionButton(accent, QStringLiteral("plans.checkout.promo.apply"), m_entry);
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    row->addWidget(m_field, 1, Qt::AlignTop);
    row->addWidget(m_apply, 0, Qt::AlignTop);
    entry->addLayout(row);
    auto* hintRow = new QHBoxLayout;
    hintRow->setContentsMargins(4, 0, 4, 0);
    hintRow->setSpacing(6);
    auto* hintIcon = new Glyph(14, m_entry);
    // Held as a plain QWidget because Glyph is local to this source; refresh() casts it back, so
    // nothing but a Glyph may be stored here.
    m_hintIcon = hintIcon;
    hintRow->addWidget(hintIcon, 0, Qt::AlignTop);
    m_hint = new PlainTextView(QString(), kHintStyle, m_entry);
    hintRow->addWidget(m_hint, 1);
    entry->addLayout(hintRow);
    layout->addWidget(m_entry);

    m_strip = new Strip(accent, this);
    auto* strip = new QHBoxLayout(m_strip);
    strip->setContentsMargins(12, 8, 6, 8);
    strip->setSpacing(8);
    auto* check = new Glyph(18, m_strip);
    check->set(AppIcons::checkCircle, [accent](const AppPalette&) { return accent; });
    m_checkIcon = check;
    strip->addWidget(check, 0, Qt::AlignVCenter);
    m_appliedLabel = new PlainTextView(QString(), kAppliedStyle, m_strip);
    m_appliedLabel->setColorRole([](const AppPalette& palette) { return palette.textPrimary; });
    strip->addWidget(m_appliedLabel, 1, Qt::AlignVCenter);
    m_remove = new LinkButton(
        appText(QStringLiteral("plans.checkout.promo.remove")), [this] { remove(); }, m_strip);
    m_remove->setLabelKey(QStringLiteral("plans.checkout.promo.remove"));
    strip->addWidget(m_remove, 0, Qt::AlignVCenter);
    layout->addWidget(m_strip);

    // These two calls bring the widgets to their starting state: the first gives the button its
    // action, the second picks the entry or the strip and fills in the hint.
    setBusy(false);
    refresh();
}

QString PromoCodeField::hintText() const {
    return m_hint->text();
}

QString PromoCodeField::appliedText() const {
    return m_appliedLabel->text();
}

// Keeps the flag, the button and the field in step. While busy the button has no action and the
// field is disabled, so the text stays as it was sent and no second request can start.
void PromoCodeField::setBusy(bool busy) {
    m_busy = busy;
    m_apply->setBusy(busy);
    m_field->setFieldEnabled(!busy);
    if (busy) {
        m_apply->setAction({});
    } else {
        m_apply->setAction([this] { fireAndForget(apply()); });
    }
}

void PromoCodeField::setError(std::optional<QString> error) {
    m_error = std::move(error);
    refresh();
}

// Redraws everything from m_applied and m_error, so it must follow each change of either. Just one
// of the entry and the strip is shown at a time.
void PromoCodeField::refresh() {
    const bool applied = m_applied.has_value();
    m_entry->setVisible(!applied);
    m_strip->setVisible(applied);
    auto* icon = static_cast<Glyph*>(m_hintIcon);
    if (m_error) {
        icon->set(AppIcons::errorOutline, [](const AppPalette& palette) { return palette.error; });
        m_hint->setText(*m_error);
        m_hint->setColorRole([](const AppPalette& palette) { return palette.error; });
    } else {
        icon->set(AppIcons::infoOutline, [](const AppPalette& palette) { return palette.textSecondary; });
        m_hint->setText(appText(QStringLiteral("plans.checkout.promo.optional")));
        m_hint->setColorRole([](const AppPalette& palette) { return palette.textSecondary; });
    }
    if (applied)
        m_appliedLabel->setText(
            appText(QStringLiteral("plans.checkout.promo.appliedCode"), {{QStringLiteral("code"), *m_applied}}));
    // The strip and the entry differ in height, and so may an error and the hint, so the parent
    // layout has to ask for the size again.
    updateGeometry();
}

QCoro::Task<> PromoCodeField::apply() {
    // A second call during a request, or with a code already applied, ends here without touching
    // the entry.
    if (m_busy || m_applied) co_return;
    const QString code = promoCodeOf(m_field->text());
    if (const std::optional<QString> error = promoCodeError(code)) {
        setError(appText(*error));
        co_return;
    }
    // Focus is dropped only when it is inside this field; a focused widget elsewhere in the sheet
    // keeps it.
    if (QWidget* focused = QApplication::focusWidget(); focused && isAncestorOf(focused)) focused->clearFocus();
    setBusy(true);
    setError(std::nullopt);
    // The rest runs in a static coroutine on a guarded pointer, since the field can be destroyed
    // during the wait. Nothing after the await may use this.
    QCoro::Task<> running = run(QPointer<PromoCodeField>(this), code);
    co_await running;
}

QCoro::Task<> PromoCodeField::run(QPointer<PromoCodeField> field, QString code) {
    // The field must be alive on entry, which holds because apply() calls this directly. The
    // callback is copied out so that it outlives a field destroyed while the preview runs.
    std::function<QCoro::Task<OrderPreview>(QString)> previewing = field->m_callbacks.apply;
    if (!previewing) {
        field->setBusy(false);
        co_return;
    }
    OrderPreview preview;
    std::exception_ptr failure;
    try {
        QCoro::Task<OrderPreview> asking = previewing(code);
        preview = co_await asking;
    } catch (...) {
        // The exception is kept for later so that success and failure both pass the check that the
        // field is still on screen.
        failure = std::current_exception();
    }
    if (!shownOnScreen(field)) co_return;
    field->setBusy(false);
    if (failure) {
        field->setError(apiErrorMessage(failure));
        co_return;
    }
    // If "SAVE10" was sent and the answer names no code, "SAVE10" is applied; a code in the answer
    // takes precedence.
    const QString applied = preview.couponCode.value_or(code);
    field->m_applied = applied;
    // Recorded as the sheet's code too, so the sheet handing the same code back through
    // syncFromSheet() counts as no change.
    field->m_sheetCode = applied;
    field->refresh();
    // Called after the field's own state is complete, so a sheet that reads appliedCode() from the
    // callback gets the new code.
    if (field->m_callbacks.applied) field->m_callbacks.applied(preview, applied);
    AppToast::success(appText(QStringLiteral("plans.checkout.promo.applied")));
}

void PromoCodeField::remove() {
    m_applied.reset();
    // Forgetting the sheet's code as well lets syncFromSheet() accept the same code again later.
    m_sheetCode.reset();
    m_error.reset();
    m_field->setText(QString());
    refresh();
    if (m_callbacks.removed) m_callbacks.removed();
}

void PromoCodeField::syncFromSheet(std::optional<QString> code) {
    if (code == m_sheetCode) return;
    m_sheetCode = code;
    // With none applied, a new code "A" shows as applied. With "A" applied, a change to "B" or to
    // no code is only remembered and the strip keeps "A"; taking it off is up to remove().
    if (!m_applied && code) {
        m_applied = code;
        refresh();
    }
}

int PromoCodeField::heightForWidth(int width) const {
    // The layout leaves out hidden widgets, so the height is that of the area now shown.
    return layout()->heightForWidth(width);
}

QSize PromoCodeField::sizeHint() const {
    return layout()->sizeHint();
}

#include "moc_promo_code_field.cpp"
