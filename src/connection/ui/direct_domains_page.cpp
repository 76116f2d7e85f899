/*
 * Shows and edits the user's list of direct domains: a note on what the list means in the current
 * routing mode, an input field, and a scrolling card of rows with a count or an empty state. The
 * settings controller owns the list. Adding, importing, removing and clearing are coroutines that
 * call the controller and leave the rows alone; its change signal then makes rebuildList replace
 * the list's widgets. Each coroutine holds a QPointer to the page, because the page can be
 * destroyed while a dialog or a controller call is pending, and checks it before touching the page
 * again.
 */
#include "connection/ui/direct_domains_page.h"

#include "connection/direct_domains.h"
#include "connection/ui/settings_icons.h"
#include "connection/ui/settings_page_scaffold.h"
#include "connection/vpn_connection_controller.h"
#include "connection/vpn_settings_controller.h"
#include "core/app_toast.h"
#include "core/app_translations.h"
#include "core/async.h"
#include "core/key_text.h"
#include "core/ui/kit/app_dialog.h"
#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/app_scroll_area.h"
#include "core/ui/kit/app_text_field.h"
#include "core/ui/kit/app_tooltip.h"
#include "core/ui/kit/centered_max_width.h"
#include "core/ui/kit/icon_badge_button.h"
#include "core/ui/kit/illustrated_empty_state.h"
#include "core/ui/kit/plain_text_layout.h"
#include "core/ui/kit/plain_text_view.h"

#include <QEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

namespace {
constexpr int kNotePadding = 12;
constexpr qreal kNoteIcon = 18;
constexpr int kNoteGap = 10;
constexpr qreal kNoteRadius = 12;
constexpr int kRowPaddingX = 16;
constexpr int kDeleteSize = 36;
constexpr qreal kSmallIcon = 20;
const TextStyle kNoteStyle{13, 400, 1.45, {}};
const TextStyle kDomainStyle{14, 400, 1.4, {}};
const TextStyle kCountStyle{12, 400, 1.4, {}};

// A small round icon button without a surface (the field's add button, a
// row's delete button).
class SmallIconButton final : public TappableWidget {
public:
    SmallIconButton(AppIcon icon, PlainTextView::ColorRole color, std::function<void()> onTap, QWidget* parent)
        : TappableWidget(parent), m_icon(icon), m_color(std::move(color)) {
        setOnTap(std::move(onTap));
        setFixedSize(kDeleteSize, kDeleteSize);
    }

    QSize sizeHint() const override { return QSize(kDeleteSize, kDeleteSize); }

protected:
    // Limits the tap area to the circle inscribed in the 36 px square, so the corners don't belong
    // to the button.
    QPainterPath tapShape() const override {
        QPainterPath path;
        path.addEllipse(QRectF(rect()));
        return path;
    }
    void paintEvent(QPaintEvent*) override {
        const AppPalette palette = AppPalette::of(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The role is resolved at each paint, so the icon takes its colour from the palette in
        // force at that moment.
        const QColor color = m_color(palette);
        paintInk(painter, color);
        AppIcons::paint(painter, QRectF(rect()), m_icon, kSmallIcon, color);
    }

private:
    AppIcon m_icon;
    PlainTextView::ColorRole m_color;
};

// The rows as one card: rounded corners (radius 16) and a thin divider
// between two rows.
class DomainCard final : public QWidget {
public:
    explicit DomainCard(QWidget* parent = nullptr) : QWidget(parent) {
        m_layout = new QVBoxLayout(this);
        m_layout->setContentsMargins(0, 0, 0, 0);
        // The one pixel between two rows is where paintEvent draws the divider; another spacing
        // needs another divider position.
        m_layout->setSpacing(1);
    }
    void addRow(QWidget* row) { m_layout->addWidget(row); }

protected:
    void paintEvent(QPaintEvent*) override {
        const AppPalette palette = AppPalette::of(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(palette.brandTint, 1));
        painter.setBrush(palette.surface);
        // Inset by half a pixel so that the 1 px outline lies on whole pixels inside the widget
        // instead of being cut in half at its edge.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), DirectDomainsPage::kCardRadius,
                                DirectDomainsPage::kCardRadius);
        painter.setPen(Qt::NoPen);
        painter.setBrush(palette.brandTint);
        // Starts at the second row, as a divider belongs above each row but the first: three rows
        // get two lines. Each line is inset by the row padding, so in a card 360 px wide it runs
        // from x 16 for 328 px.
        for (int i = 1; i < m_layout->count(); ++i) {
            const QWidget* row = m_layout->itemAt(i)->widget();
            if (row) painter.drawRect(QRectF(kRowPaddingX, row->geometry().top() - 1, width() - 2 * kRowPaddingX, 1));
        }
    }

private:
    QVBoxLayout* m_layout;
};

QColor noteColor(const AppPalette& palette, bool smart) {
    return smart ? palette.brand : palette.amber;
}
}  // namespace

// --- DirectDomainScopeNote --------------------------------------------------------

DirectDomainScopeNote::DirectDomainScopeNote(VpnConnectionController& vpn, QWidget* parent)
    : QWidget(parent), m_smart(vpn.routingMode() == RoutingMode::smart) {
    connect(&vpn, &VpnConnectionController::routingModeChanged, this, [this](RoutingMode mode) {
        m_smart = mode == RoutingMode::smart;
        // The two texts can wrap to different numbers of lines, so the layout has to ask for the
        // height again, not just repaint.
        updateGeometry();
        update();
    });
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

QString DirectDomainScopeNote::text() const {
    // The leading :: is needed: inside this class a plain text would find this method instead of
    // the free translation function.
    return ::text(m_smart ? "vpn_settings.direct.scope.smart" : "vpn_settings.direct.scope.global");
}

// Wraps the text in the width left beside the icon and adds the padding above and below. At 360 px
// that is 360 - 24 - 18 - 10 = 308 px for the text. The width is kept at 1 or more for a very
// narrow widget, and the icon sets the least height, 18 + 24 = 42 px.
int DirectDomainScopeNote::heightForWidth(int width) const {
    PlainTextLayout layout(text(), kNoteStyle);
    const qreal body = layout.layout(std::max<qreal>(1, width - 2 * kNotePadding - kNoteIcon - kNoteGap)).height();
    return static_cast<int>(std::ceil(std::max(body, kNoteIcon))) + 2 * kNotePadding;
}

QSize DirectDomainScopeNote::sizeHint() const {
    return QSize(360, heightForWidth(360));
}

void DirectDomainScopeNote::paintEvent(QPaintEvent*) {
    const AppPalette palette = AppPalette::of(this);
    const QColor color = noteColor(palette, m_smart);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(withOpacity(color, 0.08));
    painter.drawRoundedRect(QRectF(rect()), kNoteRadius, kNoteRadius);
    AppIcons::paint(painter, QRectF(kNotePadding, kNotePadding, kNoteIcon, kNoteIcon),
                    m_smart ? AppIcons::infoOutline : SettingsIcons::warningAmber, kNoteIcon, color);
    PlainTextLayout layout(text(), kNoteStyle.withColor(color));
    // Must be the same width as in heightForWidth; otherwise the text could wrap into more lines
    // than the height was computed for.
    layout.layout(std::max<qreal>(1, width() - 2 * kNotePadding - kNoteIcon - kNoteGap));
    layout.paint(painter, QPointF(kNotePadding + kNoteIcon + kNoteGap, kNotePadding));
}

// --- DirectDomainRow ----------------------------------------------------------------

DirectDomainRow::DirectDomainRow(QString domain, std::function<void()> onDelete, QWidget* parent)
    : QWidget(parent),
      m_domain(std::move(domain)),
      m_delete(new SmallIconButton(
          SettingsIcons::deleteOutline, [](const AppPalette& palette) { return palette.textSecondary; },
          std::move(onDelete), this)) {
    setFixedHeight(kHeight);
}

void DirectDomainRow::resizeEvent(QResizeEvent*) {
    // Lines up the glyph, not the button, with the row's right padding. The 20 px glyph has 8 px
    // of room on each side in the 36 px button, so the button moves 8 px into the padding. In a
    // row 400 px wide it sits at x 356 and the glyph ends at 384, which is 400 - 16.
    m_delete->move(width() - kRowPaddingX + 8 - kDeleteSize, (height() - kDeleteSize) / 2);
}

void DirectDomainRow::paintEvent(QPaintEvent*) {
    const AppPalette palette = AppPalette::of(this);
    QPainter painter(this);
    PlainTextLayout layout(m_domain, kDomainStyle.withColor(palette.textPrimary));
    layout.setMaxLines(1);
    layout.setEllipsis(true);
    // The domain may run up to 8 px before the delete button, then it is cut with an ellipsis.
    // With the button at x 356 that leaves 356 - 16 - 8 = 332 px; the lower bound of 1 keeps the
    // width positive in a tiny row.
    const QSizeF size = layout.layout(std::max(1, m_delete->x() - kRowPaddingX - 8));
    layout.paint(painter, QPointF(kRowPaddingX, (height() - size.height()) / 2));
}

// --- DirectDomainsPage ------------------------------------------------------------

DirectDomainsPage::DirectDomainsPage(VpnSettingsController& settings, VpnConnectionController& vpn, QWidget* parent)
    : QWidget(parent), m_settings(settings), m_vpn(vpn) {
    setObjectName(QStringLiteral("DirectDomainsPage"));
    auto* body = new QWidget;
    m_scaffold = new SettingsPageScaffold(body, this);
    m_scaffold->setContentColumn(kMaxContentWidth);
    m_scaffold->setTitleKey(QStringLiteral("vpn_settings.direct.title"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_scaffold);

    m_import = new IconBadgeButton(
        SettingsIcons::playlistAdd, [this] { fireAndForget(importDomains()); },
        [] { return text("vpn_settings.direct.import.title"); });
    // Made without a tap handler; rebuildList sets or removes it depending on whether there is
    // something to clear.
    m_clear = new IconBadgeButton(SettingsIcons::cleaningServices, {},
                                  [] { return text("vpn_settings.direct.clear.title"); });
    m_scaffold->addAction(m_import);
    m_scaffold->addAction(m_clear);

    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 8, 0, 0);
    layout->setSpacing(12);
    m_note = new DirectDomainScopeNote(m_vpn);
    layout->addWidget(m_note);
    m_add = new SmallIconButton(
        SettingsIcons::add, [](const AppPalette& palette) { return palette.brand; }, [this] { fireAndForget(add()); },
        nullptr);
    AppTextField::Fields fields;
    fields.label = text("vpn_settings.direct.field.label");
    fields.hint = text("vpn_settings.direct.field.hint");
    fields.keyboardType = AppTextField::KeyboardType::url;
    fields.leadingIcon = AppIcons::public_;
    fields.trailing = m_add;
    m_field = new AppTextField(std::move(fields));
    // The field's submit and its add button both lead to add(), so typed input gets the same
    // checks either way.
    connect(m_field, &AppTextField::submitted, this, [this] { fireAndForget(add()); });
    layout->addWidget(m_field);

    m_scroll = new AppScrollArea;
    m_listHost = new QWidget;
    m_listHost->setAutoFillBackground(false);
    m_listLayout = new QVBoxLayout(m_listHost);
    m_listLayout->setContentsMargins(0, 4, 0, 24);
    m_listLayout->setSpacing(12);
    m_scroll->setWidget(m_listHost);
    layout->addWidget(m_scroll, 1);

    auto* bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(0, 0, 0, 0);
    auto* centred = new QHBoxLayout;
    centred->setContentsMargins(16, 0, 16, 0);
    // The stretches on both sides take up the width beyond the column's maximum, which keeps the
    // column centred in a wide window.
    centred->addStretch(0);
    column->setMaximumWidth(kMaxContentWidth);
    centred->addWidget(column, 1);
    centred->addStretch(0);
    bodyLayout->addLayout(centred);

    // The one place where a changed list reaches the widgets. The add, import, remove and clear
    // actions rely on this signal and don't refresh the rows themselves.
    connect(&m_settings, &VpnSettingsController::customDirectDomainsChanged, this, [this] { rebuildList(); });
    // Has to come after the clear action and the list layout are created, since the rebuild uses
    // both.
    rebuildList();
}

IllustratedEmptyState* DirectDomainsPage::emptyState() const {
    return m_empty;
}

// Null while the list is empty. Each rebuild replaces the line, so a caller shouldn't keep the
// pointer across a change of the list.
PlainTextView* DirectDomainsPage::countLine() const {
    return m_count;
}

// Throws away the list's widgets and builds them anew from the controller's current domains. An
// empty list gives the empty state and an inactive clear action; otherwise a card with one row per
// domain and the count line below it.
void DirectDomainsPage::rebuildList() {
    const QStringList domains = m_settings.customDirectDomains();
    while (QLayoutItem* item = m_listLayout->takeAt(0)) {
        // The widget is deleted later, so one whose own handler is still running outlives that
        // call. The layout item is a separate object that takeAt hands over, so it is deleted
        // here.
        if (QWidget* widget = item->widget()) widget->deleteLater();
        delete item;
    }
    // The old widgets are on their way out, so the members that point to them are reset before
    // either branch fills its own. The accessors then return null for the part that isn't shown.
    m_rows.clear();
    m_empty = nullptr;
    m_count = nullptr;
    const bool empty = domains.isEmpty();
    m_clear->setOnTap(empty ? std::function<void()>() : [this] { fireAndForget(clearAll()); });
    if (empty) {
        m_clear->setColor([this] {
            QColor color = AppPalette::of(this).textSecondary;
            return withOpacity(color, 0.45);
        }());
        m_empty = new IllustratedEmptyState(SettingsIcons::playlistRemove, text("vpn_settings.direct.empty.title"),
                                            text("vpn_settings.direct.empty.desc"));
        m_listLayout->addWidget(m_empty);
        m_listLayout->addStretch(1);
        return;
    }
    // Drops the dimmed colour that an earlier rebuild may have set while the list was empty.
    m_clear->setColor(std::nullopt);
    auto* card = new DomainCard;
    for (const QString& domain : domains) {
        // The domain is captured by value, because the loop variable refers to a list that ends
        // with this method while the row lives on.
        auto* row = new DirectDomainRow(domain, [this, domain] { fireAndForget(remove(domain)); });
        m_rows.append(row);
        card->addRow(row);
    }
    m_listLayout->addWidget(card);
    m_count = new PlainTextView(appText(QStringLiteral("vpn_settings.direct.count.limit"),
                                        {{QStringLiteral("count"), QString::number(domains.size())},
                                         {QStringLiteral("max"), QString::number(kMaxDirectDomains)}}),
                                kCountStyle);
    m_count->setColorRole([](const AppPalette& palette) { return palette.textSecondary; });
    m_count->setAlignment(Qt::AlignHCenter);
    m_listLayout->addWidget(m_count);
    // Takes the spare height, so a short list stays at the top of the scroll area instead of
    // spreading over it.
    m_listLayout->addStretch(1);
}

void DirectDomainsPage::changeEvent(QEvent* event) {
    // The empty state and the count line get their translated texts when they are created, so a
    // new language means creating them again.
    if (event->type() == QEvent::LanguageChange) rebuildList();
    QWidget::changeEvent(event);
}

// Passes the typed text to the controller and shows its verdict in the field. On a problem the
// message appears and the text stays for correction; on success the field is emptied. Blank input
// ends here without a message.
QCoro::Task<> DirectDomainsPage::add() {
    const QString typed = m_field->text();
    if (typed.trimmed().isEmpty()) co_return;
    // Guards the use of the page after the wait. When the page is gone, the members must not be
    // touched, so the coroutine just ends.
    QPointer<DirectDomainsPage> self(this);
    QCoro::Task<std::optional<QString>> adding = m_settings.addDirectDomain(typed);
    const std::optional<QString> problem = co_await adding;
    if (!self) co_return;
    // Set in both cases: an empty problem also takes away the message of an earlier failed try.
    self->m_field->setErrorText(problem);
    if (!problem) self->m_field->setText(QString());
}

// Asks for a block of text in a dialog, hands it to the controller as a whole and reports how many
// domains were added and skipped.
QCoro::Task<> DirectDomainsPage::importDomains() {
    QPointer<DirectDomainsPage> self(this);
    // The dialog's field goes with the dialog; its text is kept here.
    auto typed = std::make_shared<QString>();
    AppTextField::Fields fields;
    fields.hint = text("vpn_settings.direct.import.hint");
    fields.keyboardType = AppTextField::KeyboardType::multiline;
    fields.autofocus = true;
    fields.maxLines = 10;
    fields.minLines = 8;
    auto* input = new AppTextField(std::move(fields));
    // The closure shares ownership of the text, so the string stays valid for both the field and
    // the waiting coroutine, whichever ends first. The field is the connection's context, so the
    // connection ends with it.
    QObject::connect(input, &AppTextField::textChanged, input, [typed](const QString& value) { *typed = value; });
    const QPointer<AppTextField> inputAlive(input);
    AppDialogOptions options;
    options.content = input;
    options.confirmLabel = text("vpn_settings.direct.import.action");
    QCoro::Task<bool> asking = showAppDialog(text("vpn_settings.direct.import.title"), std::move(options));
    const bool confirmed = co_await asking;
    // Reads the field directly if it still exists; otherwise the copy kept by the textChanged
    // handler stands.
    if (inputAlive) *typed = inputAlive->text();
    if (!confirmed || !self) co_return;
    QCoro::Task<DirectDomainImport> importing = self->m_settings.importDirectDomains(*typed);
    const DirectDomainImport result = co_await importing;
    if (!self) co_return;
    // Nothing added comes first, whatever was skipped: 0 added and 5 skipped gives the warning, 3
    // and 2 the partial message, 3 and 0 the plain success.
    if (result.added == 0) {
        AppToast::warning(text("vpn_settings.direct.import.none"));
    } else if (result.skipped > 0) {
        AppToast::success(appText(QStringLiteral("vpn_settings.direct.import.partial"),
                                  {{QStringLiteral("added"), QString::number(result.added)},
                                   {QStringLiteral("skipped"), QString::number(result.skipped)}}));
    } else {
        AppToast::success(appText(QStringLiteral("vpn_settings.direct.import.done"),
                                  {{QStringLiteral("added"), QString::number(result.added)}}));
    }
}

// Takes the domain by value, because the row whose closure started this can be deleted by a
// rebuild while the dialog is open.
QCoro::Task<> DirectDomainsPage::remove(QString domain) {
    QPointer<DirectDomainsPage> self(this);
    AppDialogOptions options;
    options.message = appText(QStringLiteral("vpn_settings.direct.remove.desc"), {{QStringLiteral("domain"), domain}});
    options.destructive = true;
    QCoro::Task<bool> asking = showAppDialog(text("vpn_settings.direct.remove.title"), std::move(options));
    const bool confirmed = co_await asking;
    // The page is checked together with the answer, since the controller is reached through it. If
    // it went away while the question was open, nothing is removed even after a confirmation.
    if (!confirmed || !self) co_return;
    QCoro::Task<> removing = self->m_settings.removeDirectDomain(domain);
    co_await removing;
}

QCoro::Task<> DirectDomainsPage::clearAll() {
    QPointer<DirectDomainsPage> self(this);
    AppDialogOptions options;
    options.message = text("vpn_settings.direct.clear.desc");
    options.destructive = true;
    QCoro::Task<bool> asking = showAppDialog(text("vpn_settings.direct.clear.title"), std::move(options));
    const bool confirmed = co_await asking;
    // From here on the clearing has been confirmed; a refusal or a closed page leaves the list as
    // it was.
    if (!confirmed || !self) co_return;
    QCoro::Task<> clearing = self->m_settings.clearDirectDomains();
    co_await clearing;
    // The message depends on the page still being there; the clearing itself has already finished
    // by then.
    if (self) AppToast::success(text("vpn_settings.direct.cleared"));
}

#include "moc_direct_domains_page.cpp"
