/*
 * Leads the user through installing the system extension in a modal and answers proceed or abort.
 * Each state or failure signal from the service runs follow(), which picks one set of texts and
 * button actions and applies it to widgets that are created once. Taps go through onPrimary() or
 * the link; starting the activation leaves the dialog open, and the service's next signal moves it
 * on. finish() hands the first outcome to the modal layer, and showSysexApprovalDialog() passes it
 * to the caller.
 */
#include "connection/ui/sysex_approval_dialog.h"

#include "connection/connection_ui_hooks.h"
#include "connection/system_extension_service.h"
#include "core/async.h"
#include "core/ui/kit/action_column.h"
#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/link_button.h"
#include "core/ui/kit/modal_layer.h"
#include "core/ui/kit/overlay_host.h"
#include "core/ui/kit/plain_text_view.h"
#include "core/ui/kit/primary_button.h"
#include "core/ui/paint/progress_ring.h"

#include <algorithm>

namespace {
constexpr int kApprovalPadding = 24;
constexpr int kDialogTitleGap = 8;
constexpr int kDialogButtonGap = 20;
constexpr int kLinkGap = 4;
constexpr int kRingSize = 20;
constexpr int kRingGap = 12;
constexpr qreal kDialogRadius = 20;
const TextStyle kDialogTitleStyle{16, 600, 1.35, {}};
const TextStyle kBodyStyle{14, 400, 1.4, {}};

// What the dialog shows in one state: translation keys and the actions behind the two buttons. A
// null label hides its button. The actions are plain ints because Primary and Link are private to
// the dialog and cannot be named here.
struct Content {
    const char* title;
    const char* body;
    bool progress;
    const char* primaryLabel;
    int primary;  // SysexApprovalDialog::Primary
    const char* linkLabel;
    int link;  // SysexApprovalDialog::Link
};

// The body text, beside the spinner while installing.
class SysexBody final : public QWidget {
public:
    SysexBody(PlainTextView* text, ProgressRing* ring) : m_text(text), m_ring(ring) {
        // The box becomes the parent of both and places them by hand in resizeEvent(), without a
        // layout.
        text->setParent(this);
        ring->setParent(this);
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override {
        if (m_ring->isHidden()) return m_text->heightForWidth(width);
        // The text gives up 32 for the ring and its gap: at a width of 312 it is measured at 280.
        // The box is at least 20 high so that the ring fits beside a short text, and the inner max
        // keeps the text width positive in a very narrow box.
        return std::max(kRingSize, m_text->heightForWidth(std::max(1, width - kRingSize - kRingGap)));
    }
    // 312 is the dialog's 360 less the padding of 24 on either side.
    QSize sizeHint() const override { return QSize(312, heightForWidth(312)); }

protected:
    void resizeEvent(QResizeEvent*) override {
        const int body = heightForWidth(width());
        if (m_ring->isHidden()) {
            m_text->setGeometry(0, 0, width(), body);
            return;
        }
        // Ring and text are centred on the taller of the two: beside a text 40 high the ring
        // starts at 10 and the text at 0.
        m_ring->setGeometry(0, (body - kRingSize) / 2, kRingSize, kRingSize);
        // This must stay the width used in heightForWidth(); another one could wrap the text to a
        // height the box has not reserved.
        const int textWidth = std::max(1, width() - kRingSize - kRingGap);
        const int textHeight = m_text->heightForWidth(textWidth);
        m_text->setGeometry(kRingSize + kRingGap, (body - textHeight) / 2, textWidth, textHeight);
    }

private:
    PlainTextView* m_text;
    ProgressRing* m_ring;
};

ModalFrame::Spacing sysexSpacing() {
    return {QMargins(kApprovalPadding, kApprovalPadding, kApprovalPadding, kApprovalPadding), kDialogTitleGap,
            kDialogButtonGap};
}
}  // namespace

SysexApprovalDialog::SysexApprovalDialog(SystemExtensionService& service, QWidget* parent)
    : ModalFrame(sysexSpacing(), CornerRadii::all(kDialogRadius), parent),
      m_service(&service),
      m_title(new PlainTextView(QString(), kDialogTitleStyle)),
      m_body(new PlainTextView(QString(), kBodyStyle)),
      m_ring(new ProgressRing(kRingSize, 2.5)) {
    setObjectName(QStringLiteral("SysexApprovalDialog"));
    setPreferredWidth(kMaxWidth);
    // The state's button and its text control: the action row.
    m_actions = new ActionColumn(nullptr, kLinkGap);
    m_primary = new PrimaryButton(
        QString(), [this] { onPrimary(); }, m_actions);
    // Cancel and Close both end in abort, so the tap needs no look at the state.
    m_link = new LinkButton(
        QString(), [this] { finish(SysexGateOutcome::abort); }, m_actions);
    m_actions->addAction(m_primary);
    m_actions->addAction(m_link, Qt::AlignHCenter);
    m_bodyBox = new SysexBody(m_body, m_ring);
    setParts(m_title, m_bodyBox, true, m_actions);
    m_title->setColorRole([](const AppPalette& palette) { return palette.textPrimary; });
    m_body->setColorRole([](const AppPalette& palette) { return palette.textSecondary; });
    m_ring->followBrandColor();
    m_primary->setFullWidth(true);
    m_link->setPadding(QMargins(12, 10, 12, 10));
    // The texts depend on the failure kind as well as on the state, so a change of either has to
    // run follow().
    connect(&service, &SystemExtensionService::stateChanged, this, [this] { follow(); });
    connect(&service, &SystemExtensionService::failureKindChanged, this, [this] { follow(); });
    // Fills the texts and button labels, which were created empty.
    follow();
}

void SysexApprovalDialog::follow() {
    // Once the service is gone the last texts stay. After finish() nothing changes any more, so
    // the dialog keeps its look while the layer closes.
    if (!m_service || m_finished) return;
    const SysexStatus state = m_service->state();
    // Finishing needs an enclosing layer to take the answer, and the constructor calls follow()
    // before showSysexApprovalDialog() has made one. Without a layer, installed falls through to
    // the installing texts.
    if (state == SysexStatus::installed && ModalLayer::enclosing(this)) {
        finish(SysexGateOutcome::proceed);
        return;
    }
    using P = Primary;
    using L = Link;
    Content content{};
    switch (state) {
        case SysexStatus::notBundled:
        case SysexStatus::needsActivation:
            content = {"vpn.tun.macos.sysex.intro.title",
                       "vpn.tun.macos.sysex.intro.body",
                       false,
                       "vpn.tun.macos.sysex.intro.install",
                       int(P::activate),
                       "common.cancel",
                       int(L::cancel)};
            break;
        case SysexStatus::activating:
        case SysexStatus::installed:
            // There is nothing to confirm while the installation runs, so only Cancel is offered.
            // It closes the dialog with abort and does not tell the service to stop.
            content = {"vpn.tun.macos.sysex.intro.title",
                       "vpn.tun.macos.sysex.installing",
                       true,
                       nullptr,
                       int(P::none),
                       "common.cancel",
                       int(L::cancel)};
            break;
        case SysexStatus::pendingApproval:
            content = {"vpn.tun.macos.sysex.waiting.title",
                       "vpn.tun.macos.sysex.waiting.body",
                       false,
                       "vpn.tun.macos.sysex.open_settings",
                       int(P::openSettings),
                       "common.close",
                       int(L::close)};
            break;
        case SysexStatus::needsReboot:
            // Confirming the restart message gives abort: proceed comes from the installed state
            // alone.
            content = {"vpn.tun.macos.sysex.reboot.title",
                       "vpn.tun.macos.sysex.reboot.body",
                       false,
                       "vpn.tun.macos.sysex.reboot.ok",
                       int(P::close),
                       nullptr,
                       int(L::none)};
            break;
        case SysexStatus::failed:
            // The kind is optional; a failure without one gets the general failure texts.
            switch (m_service->failureKind().value_or(SysexFailureKind::unknown)) {
                case SysexFailureKind::notInApplications:
                    content = {"vpn.tun.macos.not_in_apps.title",
                               "vpn.tun.macos.not_in_apps.body",
                               false,
                               "vpn.tun.macos.open_apps_folder",
                               int(P::openApplications),
                               "common.close",
                               int(L::close)};
                    break;
                case SysexFailureKind::forbiddenByPolicy:
                    content = {"vpn.tun.macos.sysex.failed.policy.title",
                               "vpn.tun.macos.sysex.failed.policy.body",
                               false,
                               "common.close",
                               int(P::close),
                               nullptr,
                               int(L::none)};
                    break;
                case SysexFailureKind::invalidSignature:
                    content = {"vpn.tun.macos.sysex.failed.signature.title",
                               "vpn.tun.macos.sysex.failed.signature.body",
                               false,
                               "common.close",
                               int(P::close),
                               nullptr,
                               int(L::none)};
                    break;
                case SysexFailureKind::unknown:
                    content = {"vpn.tun.macos.failed.title",
                               "vpn.tun.macos.failed.body",
                               false,
                               "common.close",
                               int(P::close),
                               nullptr,
                               int(L::none)};
                    break;
            }
            break;
    }
    m_title->setTranslationKey(QString::fromLatin1(content.title));
    m_body->setTranslationKey(QString::fromLatin1(content.body));
    m_ring->setVisible(content.progress);
    m_primaryAction = Primary(content.primary);
    // A hidden button keeps its former label, since there is no new key to set; its action is
    // replaced all the same.
    m_primary->setVisible(content.primaryLabel != nullptr);
    if (content.primaryLabel) m_primary->setLabelKey(QString::fromLatin1(content.primaryLabel));
    m_linkAction = Link(content.link);
    m_link->setVisible(content.linkLabel != nullptr);
    if (content.linkLabel) m_link->setLabelKey(QString::fromLatin1(content.linkLabel));
    // Showing the ring or changing the text alters the box's height for its width, and hiding a
    // button alters the column's, so the layouts have to measure both again.
    m_bodyBox->updateGeometry();
    m_actions->updateGeometry();
}

void SysexApprovalDialog::onPrimary() {
    switch (m_primaryAction) {
        case Primary::none:
            return;
        case Primary::activate:
            // The dialog stays open and follows the new state.
            if (m_service) fireAndForget(m_service->activate());
            return;
        case Primary::openSettings:
            // The dialog stays open behind the settings pane, so follow() can move it on when the
            // approval changes the service's state.
            ConnectionUi::openExternal(QString::fromLatin1(SystemExtensionService::kNetworkExtensionPane));
            return;
        case Primary::openApplications:
            ConnectionUi::openExternal(QString::fromLatin1(SystemExtensionService::kApplicationsFolder));
            // Unlike the settings pane, this way ends the dialog, and a new attempt has to open it
            // again.
            finish(SysexGateOutcome::abort);
            return;
        case Primary::close:
            finish(SysexGateOutcome::abort);
            return;
    }
}

void SysexApprovalDialog::finish(SysexGateOutcome outcome) {
    // A second tap on a button can arrive while the layer is closing; the first outcome stands.
    if (m_finished) return;
    m_finished = true;
    // The layer's answer is a QVariant, so the outcome travels as an int and is cast back in
    // showSysexApprovalDialog().
    ModalLayer::closeEnclosing(this, QVariant(int(outcome)));
}

QString SysexApprovalDialog::titleText() const {
    return m_title->text();
}

QString SysexApprovalDialog::bodyText() const {
    return m_body->text();
}

bool SysexApprovalDialog::showsProgress() const {
    // isHidden() reads the ring's own flag. isVisible() would also be false while the dialog is
    // not yet on screen.
    return !m_ring->isHidden();
}

PrimaryButton* SysexApprovalDialog::primaryButton() const {
    return m_primary->isHidden() ? nullptr : m_primary;
}

LinkButton* SysexApprovalDialog::linkButton() const {
    return m_link->isHidden() ? nullptr : m_link;
}

QCoro::Task<std::optional<SysexGateOutcome>> showSysexApprovalDialog(SystemExtensionService& service) {
    OverlayHost* host = OverlayHost::current();
    if (!host) co_return std::nullopt;
    auto* dialog = new SysexApprovalDialog(service);
    ModalLayer::Options options;
    options.kind = ModalLayer::Kind::dialog;
    options.barrierDismissible = false;
    options.maxWidth = SysexApprovalDialog::kMaxWidth;
    options.panelRadii = CornerRadii::all(20);
    options.panelShadows = {BoxShadow{QColor(0, 0, 0, 46), QPointF(0, 8), 24, 0}};
    auto* layer = new ModalLayer(host, dialog, options);
    QCoro::Task<std::optional<QVariant>> answer = awaitModal(layer->completion());
    const std::optional<QVariant> value = co_await answer;
    // The layer went away without finish(). That stays distinct from abort, which is an outcome
    // the dialog gave itself.
    if (!value) co_return std::nullopt;
    co_return SysexGateOutcome(value->toInt());
}

#include "moc_sysex_approval_dialog.cpp"
