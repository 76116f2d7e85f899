/*
 * Shows the two-factor page as one of three views: the intro, the setup or the enabled status.
 * TotpPageView listens to the otpauth URL and the user record, and rebuild() swaps the view when
 * the choice changes. The views hold no state of their own that matters beyond their life: they
 * read TotpPage when built, follow its signals and send taps back to its methods. Button callbacks
 * hold the page through a QPointer, since a widget can outlive it.
 */
#include "account/ui/totp_page_view.h"

#include "account/ui/account_boxes.h"
#include "account/ui/account_icons.h"
#include "account/ui/field_icon_button.h"
#include "account/ui/totp_disable_dialog.h"
#include "account/ui/totp_page.h"
#include "account/user_api.h"
#include "account/user_controller.h"
#include "connection/ui/settings_page_scaffold.h"
#include "core/app_translations.h"
#include "core/async.h"
#include "core/secret_on_screen.h"
#include "core/service_registry.h"
#include "core/ui/kit/app_text_field.h"
#include "core/ui/kit/link_button.h"
#include "core/ui/kit/primary_button.h"
#include "core/ui/kit/qr_code_view.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace {
constexpr int kQrBoxPadding = 12;
constexpr qreal kQrBoxRadius = 12;

// Gives the three views the same frame: no margins, because the page around them sets those, and
// 16 pixels between items.
QVBoxLayout* columnOf(QWidget* view) {
    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    return layout;
}

// The key is read as Latin-1, which suits the plain ASCII translation keys passed here.
PrimaryButton* fullWidthButton(const char* key, std::function<void()> onTap, QWidget* parent) {
    const QString labelKey = QString::fromLatin1(key);
    auto* button = new PrimaryButton(appText(labelKey), std::move(onTap), parent);
    button->setLabelKey(labelKey);
    button->setFullWidth(true);
    return button;
}

// The status of an account with two-factor on: the verified-user icon in
// the brand colour beside the title and the line under it.
class TotpStatusBox : public FilledBox {
public:
    explicit TotpStatusBox(QWidget* parent)
        : FilledBox(
              [](const AppPalette& palette) {
                  return std::make_pair(withOpacity(palette.brand, 0.08), withOpacity(palette.brand, 0.25));
              },
              parent, 16) {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(16, 16, 16, 16);
        row->setSpacing(14);
        auto* icon = new QWidget(this);
        icon->setFixedSize(40, 40);
        // The icon is a plain widget without a paint method; this box paints it through
        // eventFilter() below, so no separate widget class is needed.
        icon->installEventFilter(this);
        m_icon = icon;
        row->addWidget(icon, 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(4);
        texts->addWidget(accountKeyText(QStringLiteral("totp.status.on"), TextStyle{16, 700, 1.3, QColor()},
                                        [](const AppPalette& palette) { return palette.textPrimary; }, this));
        texts->addWidget(accountKeyText(QStringLiteral("totp.enabledTip"), TextStyle{13, 400, 1.5, QColor()},
                                        [](const AppPalette& palette) { return palette.textSecondary; }, this));
        row->addLayout(texts, 1);
    }

protected:
    // Paints the icon in place of the child widget. Qt lets a widget be painted only while it
    // handles its own paint event, and the filter runs within that event.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == m_icon && event->type() == QEvent::Paint) {
            QPainter painter(m_icon);
            // An icon of 36 in a widget of 40 leaves 2 pixels on each side. The palette is read on
            // each paint, so the colour follows the theme.
            AppIcons::paint(painter, QRectF(m_icon->rect()), AccountIcons::verifiedUser, 36,
                            AppPalette::of(this).brand);
            // Stops the event here, so the child's own paint handler does not run; other events go
            // on to the base class.
            return true;
        }
        return FilledBox::eventFilter(watched, event);
    }

private:
    QWidget* m_icon = nullptr;
};
}  // namespace

// --- TotpIntroView ----------------------------------------------------------------

TotpIntroView::TotpIntroView(TotpPage& page, QWidget* parent) : QWidget(parent) {
    QVBoxLayout* layout = columnOf(this);
    layout->addWidget(new AccountNoticeBox(AccountNoticeBox::Tone::hint, AccountIcons::shield, std::nullopt,
                                           QStringLiteral("totp.intro"), this));
    QPointer<TotpPage> state(&page);
    m_enable = fullWidthButton(
        "totp.enable",
        [state] {
            if (state) fireAndForget(state->startSetup());
        },
        this);
    // The signal reports changes only, so the current value is applied first. It can already be
    // true: confirming a setup clears the URL while the page is still busy, and this view may be
    // built at that moment.
    m_enable->setLoading(page.busy());
    connect(&page, &TotpPage::busyChanged, m_enable, &ActionButton::setLoading);
    layout->addWidget(m_enable);
}

// --- TotpSetupView ----------------------------------------------------------------

TotpSetupView::TotpSetupView(TotpPage& page, QWidget* parent) : QWidget(parent) {
    // The view shows the secret twice, as text and inside the QR code's URL.
    SecretOnScreen::watch(this);
    QVBoxLayout* layout = columnOf(this);
    layout->addWidget(new AccountNoticeBox(AccountNoticeBox::Tone::hint, AccountIcons::info, std::nullopt,
                                           QStringLiteral("totp.setup.scanTip"), this));

    // The code on white, whatever the theme, so that cameras read it.
    auto* qrBox = new FilledBox([](const AppPalette&) { return std::make_pair(QColor(Qt::white), QColor(Qt::transparent)); },
                                this, kQrBoxRadius);
    auto* qrLayout = new QVBoxLayout(qrBox);
    qrLayout->setContentsMargins(kQrBoxPadding, kQrBoxPadding, kQrBoxPadding, kQrBoxPadding);
    // The URL and the secret are read once, with no connection to later changes. This works
    // because setSetup() stores the secret before the URL, and it is the URL's signal that creates
    // this view.
    m_qr = new QrCodeView(page.otpauthUrl().value_or(QString()), kQrSize, qrBox);
    qrLayout->addWidget(m_qr);
    // The padding counts on both sides, so the box is kQrSize plus 24 pixels each way and the code
    // keeps its exact size.
    qrBox->setFixedSize(kQrSize + 2 * kQrBoxPadding, kQrSize + 2 * kQrBoxPadding);
    layout->addWidget(qrBox, 0, Qt::AlignHCenter);

    layout->addWidget(accountKeyText(QStringLiteral("totp.setup.secret"), TextStyle{13, 600, 1.4, QColor()},
                                     [](const AppPalette& palette) { return palette.textSecondary; }, this));
    auto* secretBox = new FilledBox(
        [](const AppPalette& palette) { return std::make_pair(palette.surfaceVariant, palette.brandTint); }, this);
    auto* secretRow = new QHBoxLayout(secretBox);
    secretRow->setContentsMargins(12, 6, 6, 6);
    secretRow->setSpacing(6);
    m_secret = new QLabel(secretBox);
    // Without this QLabel guesses the format and could read the text as markup.
    m_secret->setTextFormat(Qt::PlainText);
    m_secret->setText(page.secret().value_or(QString()));
    // Lets the user select the secret by hand as well as use the copy button.
    m_secret->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_secret->setWordWrap(true);
    QFont mono = TextStyle{14, 600, 1.4, QColor()}.font();
    // The fixed-width families go in front and the normal ones stay behind them as a fallback. The
    // style hint helps Qt choose a similar font when a named family is not installed.
    mono.setFamilies(QStringList{QStringLiteral("DejaVu Sans Mono"), QStringLiteral("monospace")} + mono.families());
    mono.setStyleHint(QFont::Monospace);
    m_secret->setFont(mono);
    QPalette labelPalette = m_secret->palette();
    labelPalette.setColor(QPalette::WindowText, AppPalette::of(this).textPrimary);
    m_secret->setPalette(labelPalette);
    secretRow->addWidget(m_secret, 1);
    QPointer<TotpPage> state(&page);
    m_copy = new FieldIconButton(
        AccountIcons::contentCopy, 20,
        [state] {
            if (state) state->copySecret();
        },
        [] { return appText(QStringLiteral("common.copy")); }, secretBox);
    secretRow->addWidget(m_copy, 0, Qt::AlignVCenter);
    layout->addWidget(secretBox);

    m_code = makeTotpCodeField(QStringLiteral("totp.setup.codeLabel"), false, this);
    // The typed code and its error come from the page, so a view built again continues where the
    // last one stopped. Both are set before the connections below, so filling the field does not
    // report back to the page.
    m_code->setText(page.codeInput());
    m_code->setErrorText(page.codeError());
    connect(m_code, &AppTextField::textChanged, &page, &TotpPage::setCodeInput);
    // Carries changes made by the page into the field, such as cancelSetup() emptying the code.
    // Typing "123" also arrives here, but the texts are equal and the field is left alone, which
    // keeps the cursor in place and ends the loop.
    connect(&page, &TotpPage::codeInputChanged, m_code, [this](const QString& code) {
        if (m_code->text() != code) m_code->setText(code);
    });
    connect(&page, &TotpPage::codeErrorChanged, m_code, &AppTextField::setErrorText);
    // Submitting from the field takes the same path as the button. If both fire, the page's busy
    // flag drops the second request.
    connect(m_code, &AppTextField::submitted, this, [state] {
        if (state) fireAndForget(state->confirmSetup());
    });
    layout->addWidget(m_code);

    m_confirm = fullWidthButton(
        "totp.setup.confirm",
        [state] {
            if (state) fireAndForget(state->confirmSetup());
        },
        this);
    m_confirm->setLoading(page.busy());
    connect(&page, &TotpPage::busyChanged, m_confirm, &ActionButton::setLoading);
    layout->addWidget(m_confirm);
    m_cancel = new LinkButton(
        appText(QStringLiteral("common.cancel")),
        [state] {
            // This ends in rebuild() removing the very view whose button is being tapped, which is
            // why the old view is deleted later and not at once.
            if (state) state->cancelSetup();
        },
        this);
    m_cancel->setLabelKey(QStringLiteral("common.cancel"));
    m_cancel->setMuted(true);
    layout->addWidget(m_cancel, 0, Qt::AlignHCenter);
}

// --- TotpEnabledView --------------------------------------------------------------

TotpEnabledView::TotpEnabledView(TotpPage& page, QWidget* parent) : QWidget(parent) {
    QVBoxLayout* layout = columnOf(this);
    layout->addWidget(new TotpStatusBox(this));
    QPointer<TotpPage> state(&page);
    // Only opens the sheet. Progress and the repeated-submit guard belong to the dialog's confirm
    // button, so this one does not follow busyChanged.
    m_disable = fullWidthButton(
        "totp.disable",
        [state] {
            if (state) fireAndForget(state->openDisableDialog());
        },
        this);
    m_disable->setDanger(true);
    layout->addWidget(m_disable);
}

// --- TotpPageView -----------------------------------------------------------------

TotpPageView::TotpPageView(TotpPage& page, QWidget* parent) : QWidget(parent), m_page(page) {
    setObjectName(QStringLiteral("TotpPageView"));
    auto* column = new QWidget;
    m_column = new QVBoxLayout(column);
    m_column->setContentsMargins(0, 12, 0, 24);
    m_column->setSpacing(0);
    // Takes up the spare height below, so the current view, inserted before it, stays at the top.
    m_column->addStretch(1);
    m_scaffold = frameAccountPage(this, column, kMaxContentWidth, QStringLiteral("totp.title"));

    // These two signals cover both inputs of the choice in rebuild(): the URL and the user record.
    // The secret needs no connection, because it changes just before the URL does.
    connect(&m_page, &TotpPage::otpauthUrlChanged, this, [this] { rebuild(); });
    connect(&m_page.userController(), &UserController::userInfoChanged, this, [this] { rebuild(); });
    // The first call finds none of the three views set, so it builds one in any case.
    rebuild();
}

// Chooses the view and replaces the old one only if the kind differs. It may run often, since each
// change of the user record calls it.
void TotpPageView::rebuild() {
    enum class Shown { intro, setup, enabled };
    // A setup in progress wins over the record. With a URL set the setup shows even if the record
    // says enabled; with the URL cleared, enabled() decides between the other two.
    const Shown shown = m_page.otpauthUrl() ? Shown::setup : m_page.enabled() ? Shown::enabled : Shown::intro;
    // The same view stays (with its typed code and focus) while nothing changed.
    if ((shown == Shown::setup && m_setup) || (shown == Shown::enabled && m_enabled) ||
        (shown == Shown::intro && m_intro))
        return;
    if (m_content) {
        m_column->removeWidget(m_content);
        m_content->hide();
        // The call may come from a button inside the old view, so its deletion waits for the event
        // loop; hiding it keeps it off the screen until then.
        m_content->deleteLater();
    }
    // At most one of these is set at a time, and the check above relies on it. They must be
    // cleared here, as they would otherwise point into the view about to be deleted.
    m_intro = nullptr;
    m_setup = nullptr;
    m_enabled = nullptr;
    QWidget* parent = m_column->parentWidget();
    switch (shown) {
    case Shown::setup:
        m_content = m_setup = new TotpSetupView(m_page, parent);
        break;
    case Shown::enabled:
        m_content = m_enabled = new TotpEnabledView(m_page, parent);
        break;
    case Shown::intro:
        m_content = m_intro = new TotpIntroView(m_page, parent);
        break;
    }
    // Index 0 is the place before the stretch.
    m_column->insertWidget(0, m_content);
    // The column may already be on screen, where a new child does not appear at once by itself.
    m_content->show();
}

// Returns null unless all three services are registered, so the caller has to handle that. The
// page's factory fetches UserApi and UserController itself, so checking TotpPage alone would not
// be enough.
QWidget* createTotpPageView() {
    ServiceRegistry& registry = ServiceRegistry::instance();
    if (!registry.isRegistered<TotpPage>() || !registry.isRegistered<UserApi>() ||
        !registry.isRegistered<UserController>())
        return nullptr;
    return new TotpPageView(registry.get<TotpPage>());
}

#include "moc_totp_page_view.cpp"
