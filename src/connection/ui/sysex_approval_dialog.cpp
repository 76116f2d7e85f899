#include "connection/ui/sysex_approval_dialog.h"

#include "connection/connection_ui_hooks.h"
#include "connection/system_extension_service.h"
#include "core/async.h"
#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/link_button.h"
#include "core/ui/kit/modal_layer.h"
#include "core/ui/kit/overlay_host.h"
#include "core/ui/kit/plain_text_view.h"
#include "core/ui/kit/primary_button.h"
#include "core/ui/paint/progress_ring.h"

#include <QPainter>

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

struct Content {
    const char* title;
    const char* body;
    bool progress;
    const char* primaryLabel;
    int primary;  // SysexApprovalDialog::Primary
    const char* linkLabel;
    int link;  // SysexApprovalDialog::Link
};
}  // namespace

SysexApprovalDialog::SysexApprovalDialog(SystemExtensionService& service, QWidget* parent)
    : QWidget(parent),
      m_service(&service),
      m_title(new PlainTextView(QString(), kDialogTitleStyle, this)),
      m_body(new PlainTextView(QString(), kBodyStyle, this)),
      m_ring(new ProgressRing(kRingSize, 2.5, this)),
      m_primary(new PrimaryButton(
          QString(), [this] { onPrimary(); }, this)),
      m_link(new LinkButton(
          QString(), [this] { finish(SysexGateOutcome::abort); }, this)) {
    setObjectName(QStringLiteral("SysexApprovalDialog"));
    m_title->setColorRole([](const AppPalette& palette) { return palette.textPrimary; });
    m_body->setColorRole([](const AppPalette& palette) { return palette.textSecondary; });
    m_ring->followBrandColor();
    m_primary->setFullWidth(true);
    m_link->setPadding(QMargins(12, 10, 12, 10));
    connect(&service, &SystemExtensionService::stateChanged, this, [this] { follow(); });
    connect(&service, &SystemExtensionService::failureKindChanged, this, [this] { follow(); });
    follow();
}

void SysexApprovalDialog::follow() {
    if (!m_service || m_finished) return;
    const SysexStatus state = m_service->state();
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
            content = {"vpn.tun.macos.sysex.reboot.title",
                       "vpn.tun.macos.sysex.reboot.body",
                       false,
                       "vpn.tun.macos.sysex.reboot.ok",
                       int(P::close),
                       nullptr,
                       int(L::none)};
            break;
        case SysexStatus::failed:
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
    m_primary->setVisible(content.primaryLabel != nullptr);
    if (content.primaryLabel) m_primary->setLabelKey(QString::fromLatin1(content.primaryLabel));
    m_linkAction = Link(content.link);
    m_link->setVisible(content.linkLabel != nullptr);
    if (content.linkLabel) m_link->setLabelKey(QString::fromLatin1(content.linkLabel));
    updateGeometry();
    layoutChildren();
    if (ModalLayer* layer = ModalLayer::enclosing(this)) layer->relayout();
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
            ConnectionUi::openExternal(QString::fromLatin1(SystemExtensionService::kNetworkExtensionPane));
            return;
        case Primary::openApplications:
            ConnectionUi::openExternal(QString::fromLatin1(SystemExtensionService::kApplicationsFolder));
            finish(SysexGateOutcome::abort);
            return;
        case Primary::close:
            finish(SysexGateOutcome::abort);
            return;
    }
}

void SysexApprovalDialog::finish(SysexGateOutcome outcome) {
    if (m_finished) return;
    m_finished = true;
    ModalLayer::closeEnclosing(this, QVariant(int(outcome)));
}

QString SysexApprovalDialog::titleText() const {
    return m_title->text();
}

QString SysexApprovalDialog::bodyText() const {
    return m_body->text();
}

bool SysexApprovalDialog::showsProgress() const {
    return !m_ring->isHidden();
}

PrimaryButton* SysexApprovalDialog::primaryButton() const {
    return m_primary->isHidden() ? nullptr : m_primary;
}

LinkButton* SysexApprovalDialog::linkButton() const {
    return m_link->isHidden() ? nullptr : m_link;
}

int SysexApprovalDialog::bodyHeight(int width) const {
    if (m_ring->isHidden()) return m_body->heightForWidth(width);
    return std::max(kRingSize, m_body->heightForWidth(std::max(1, width - kRingSize - kRingGap)));
}

int SysexApprovalDialog::heightForWidth(int width) const {
    const int inner = std::max(1, width - 2 * kApprovalPadding);
    int height = kApprovalPadding + m_title->heightForWidth(inner) + kDialogTitleGap + bodyHeight(inner);
    if (!m_primary->isHidden()) height += kDialogButtonGap + ActionButton::kHeight;
    if (!m_link->isHidden())
        height += (m_primary->isHidden() ? kDialogButtonGap : kLinkGap) + m_link->sizeHint().height();
    return height + kApprovalPadding;
}

QSize SysexApprovalDialog::sizeHint() const {
    return QSize(kMaxWidth, heightForWidth(kMaxWidth));
}

void SysexApprovalDialog::resizeEvent(QResizeEvent*) {
    layoutChildren();
}

void SysexApprovalDialog::layoutChildren() {
    const int inner = std::max(1, width() - 2 * kApprovalPadding);
    int y = kApprovalPadding;
    const int titleHeight = m_title->heightForWidth(inner);
    m_title->setGeometry(kApprovalPadding, y, inner, titleHeight);
    y += titleHeight + kDialogTitleGap;
    const int body = bodyHeight(inner);
    if (m_ring->isHidden()) {
        m_body->setGeometry(kApprovalPadding, y, inner, body);
    } else {
        m_ring->setGeometry(kApprovalPadding, y + (body - kRingSize) / 2, kRingSize, kRingSize);
        const int textWidth = std::max(1, inner - kRingSize - kRingGap);
        const int textHeight = m_body->heightForWidth(textWidth);
        m_body->setGeometry(kApprovalPadding + kRingSize + kRingGap, y + (body - textHeight) / 2, textWidth, textHeight);
    }
    y += body;
    if (!m_primary->isHidden()) {
        y += kDialogButtonGap;
        m_primary->setGeometry(kApprovalPadding, y, inner, ActionButton::kHeight);
        y += ActionButton::kHeight;
    }
    if (!m_link->isHidden()) {
        y += m_primary->isHidden() ? kDialogButtonGap : kLinkGap;
        const QSize link = m_link->sizeHint();
        m_link->setGeometry((width() - link.width()) / 2, y, link.width(), link.height());
    }
}

void SysexApprovalDialog::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(AppPalette::of(this).surface);
    painter.drawRoundedRect(QRectF(rect()), kDialogRadius, kDialogRadius);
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
    if (!value) co_return std::nullopt;
    co_return SysexGateOutcome(value->toInt());
}

#include "moc_sysex_approval_dialog.cpp"
