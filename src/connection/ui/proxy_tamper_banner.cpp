/*
 * Paints a warning strip whose amber button starts one of two repairs through
 * VpnConnectionController. Two controller signals lead to rebuild(), which settles which message,
 * label and repair apply before placing the button. A tap runs restore(), which hands the work to
 * a coroutine and shows the spinner until that ends. The running repair and the shown state are
 * separate: the end of the repair only stops the spinner, while visibility follows the
 * controller's flags.
 */
#include "connection/ui/proxy_tamper_banner.h"

#include "connection/ui/connection_icons.h"
#include "connection/ui/show_in_place.h"
#include "connection/vpn_connection_controller.h"
#include "core/app_translations.h"
#include "core/async.h"
#include "core/service_registry.h"
#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/plain_text_layout.h"
#include "core/ui/kit/text_style.h"
#include "core/ui/paint/progress_ring.h"

#include <QEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {
const TextStyle kButtonStyle{12, 600, 1.3, {}};
const TextStyle kTextStyle{13, 500, 1.4, {}};
constexpr int kButtonPaddingX = 12;
constexpr int kPaddingX = 14;
constexpr int kPaddingY = 10;
constexpr qreal kBannerIconSize = 20;
constexpr int kBannerGap = 10;

constexpr char kRestoreLabel[] = "vpn.compat.tampered.restore";
constexpr char kResetLabel[] = "vpn_settings.helper.reset";

// A named coroutine: the banner may leave the screen while the restore runs.
QCoro::Task<> restoreAndSettle(QPointer<VpnConnectionController> vpn, QPointer<ProxyTamperBanner> banner,
                               bool resetHelper, std::function<void()> done) {
    // A missing controller skips the repair but still reaches done(), so the spinner can't stay on
    // for good. The parameters are taken by value and so live in the coroutine frame across the
    // await.
    if (vpn) {
        QCoro::Task<> repairing = resetHelper ? vpn->resetHelper() : vpn->restoreSystemProxy();
        co_await repairing;
    }
    // Checked after the await because the banner can be destroyed while the coroutine is
    // suspended.
    if (banner) done();
}
}  // namespace

TamperRestoreButton::TamperRestoreButton(QWidget* parent)
    : TappableWidget(parent),
      m_labelKey(QString::fromLatin1(kRestoreLabel)),
      m_spinner(new ProgressRing(kSpinner, 2, this)) {
    m_spinner->setColor(Qt::white);
    m_spinner->hide();
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void TamperRestoreButton::setRestoring(bool restoring) {
    // The flag is set before refreshTapState(), because isTapEnabled() reads it.
    if (restoring == m_restoring) return;
    m_restoring = restoring;
    m_spinner->setVisible(restoring);
    refreshTapState();
    update();
}

void TamperRestoreButton::setLabelKey(QString key) {
    if (key == m_labelKey) return;
    m_labelKey = std::move(key);
    // The width comes from the label, so a new key needs new geometry as well as a repaint.
    updateGeometry();
    update();
}

QString TamperRestoreButton::label() const {
    return appText(m_labelKey);
}

bool TamperRestoreButton::isTapEnabled() const {
    return hasTapAction() && !m_restoring;
}

QSize TamperRestoreButton::sizeHint() const {
    PlainTextLayout label(this->label(), kButtonStyle);
    // The fraction is rounded up so the label isn't cut: a text 61.3 wide gives 62 + 2 * 12 = 86.
    return QSize(static_cast<int>(std::ceil(label.naturalWidth())) + 2 * kButtonPaddingX, kHeight);
}

QPainterPath TamperRestoreButton::tapShape() const {
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 8, 8);
    return path;
}

void TamperRestoreButton::resizeEvent(QResizeEvent* event) {
    TappableWidget::resizeEvent(event);
    // Centres the spinner; in a button of 90 × 28 it stands at x 38, y 7.
    m_spinner->setGeometry((width() - kSpinner) / 2, (height() - kSpinner) / 2, kSpinner, kSpinner);
}

void TamperRestoreButton::changeEvent(QEvent* event) {
    // The label is translated on each call, so there is no text to refresh, but its width may
    // differ in the new language.
    if (event->type() == QEvent::LanguageChange) updateGeometry();
    TappableWidget::changeEvent(event);
}

void TamperRestoreButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const AppPalette palette = AppPalette::of(this);
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette.amber);
    painter.drawPath(tapShape());
    // The ink goes over the amber fill and under the label, so the order of these paint steps
    // matters.
    paintInk(painter, Qt::white);
    // While restoring the label's room stays; the spinner stands in it.
    if (m_restoring) return;
    PlainTextLayout label(this->label(), kButtonStyle.withColor(Qt::white));
    label.setAlignment(Qt::AlignHCenter);
    label.setMaxLines(1);
    const QSizeF size = label.layout(width() - 2 * kButtonPaddingX);
    label.paint(painter, QPointF(kButtonPaddingX, (height() - size.height()) / 2));
}

ProxyTamperBanner::ProxyTamperBanner(QWidget* parent) : QWidget(parent), m_button(new TamperRestoreButton(this)) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Without a registered controller the pointer stays null, nothing is connected, and rebuild()
    // leaves m_shown false.
    m_vpn = ServiceRegistry::instance().find<VpnConnectionController>();
    if (m_vpn) {
        connect(m_vpn, &VpnConnectionController::proxyTamperedChanged, this, &ProxyTamperBanner::rebuild);
        connect(m_vpn, &VpnConnectionController::helperLostChanged, this, &ProxyTamperBanner::rebuild);
    }
    m_button->setOnTap([this] { restore(); });
    // The signals report later changes only; this call picks up a state that already held when the
    // banner was made.
    rebuild();
}

// Puts the controller's two flags into one state. m_aboutHelper comes first because m_shown, the
// label and text() depend on it; with both flags set, the helper's message and reset button win.
void ProxyTamperBanner::rebuild() {
    // Without the helper no restore can work: the helper comes first.
    m_aboutHelper = m_vpn && m_vpn->helperLost();
    m_shown = m_vpn && (m_vpn->proxyTampered() || m_aboutHelper);
    m_button->setLabelKey(QString::fromLatin1(m_aboutHelper ? kResetLabel : kRestoreLabel));
    // Must follow setLabelKey(), since the button's size hint is measured from the label and no
    // layout manager places the button.
    layoutButton();
    showInPlace(this, m_shown);
    updateGeometry();
    update();
}

void ProxyTamperBanner::setRestoring(bool restoring) {
    // Both copies of the flag change together: this one guards restore(), the button's own blocks
    // taps and swaps the label for the spinner.
    m_restoring = restoring;
    m_button->setRestoring(restoring);
}

void ProxyTamperBanner::restore() {
    // restore() is public and can be called without the button, so it needs its own guard against
    // a second repair running alongside the first.
    if (m_restoring) return;
    setRestoring(true);
    QPointer<ProxyTamperBanner> self(this);
    // m_aboutHelper is passed by value, so the repair chosen at the tap is the one that runs even
    // if rebuild() changes the field meanwhile.
    fireAndForget(restoreAndSettle(m_vpn, self, m_aboutHelper, [self] {
        if (self) self->setRestoring(false);
    }));
}

QString ProxyTamperBanner::text() const {
    return appText(m_aboutHelper ? QStringLiteral("vpn.compat.helper_lost.banner")
                                 : QStringLiteral("vpn.compat.tampered.banner"));
}

qreal ProxyTamperBanner::textWidth(int width) const {
    // Takes off the side paddings, the icon, a gap on each side of the text, and the button. At
    // 480 with a button 86 wide: 480 - 28 - 20 - 20 - 86 = 326. The floor of 1 keeps the layout
    // width positive in a very narrow banner.
    return std::max<qreal>(1, width - 2 * kPaddingX - kBannerIconSize - 2 * kBannerGap - m_button->sizeHint().width());
}

int ProxyTamperBanner::heightForWidth(int width) const {
    PlainTextLayout text(this->text(), kTextStyle);
    const qreal textHeight = text.layout(textWidth(width)).height();
    // The tallest of text, icon and button decides. Text 18 high gives way to the button, 28 + 20
    // = 48; text 36.4 high gives 56.4, rounded up to 57.
    const qreal content = std::max<qreal>({textHeight, kBannerIconSize, qreal(TamperRestoreButton::kHeight)});
    return static_cast<int>(std::ceil(content + 2 * kPaddingY));
}

QSize ProxyTamperBanner::sizeHint() const {
    const int width = 480;
    return QSize(width, heightForWidth(width));
}

void ProxyTamperBanner::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutButton();
}

void ProxyTamperBanner::layoutButton() {
    const QSize button = m_button->sizeHint();
    // Sits at the right padding, centred vertically: in a 480 × 48 banner a button of 86 × 28
    // lands at x 380, y 10.
    m_button->setGeometry(width() - kPaddingX - button.width(), (height() - button.height()) / 2, button.width(),
                          button.height());
}

void ProxyTamperBanner::changeEvent(QEvent* event) {
    // Runs rebuild() again so that showInPlace() is applied under the new parent too.
    if (event->type() == QEvent::ParentChange) rebuild();
    if (event->type() == QEvent::LanguageChange) {
        updateGeometry();
        layoutButton();
    }
    QWidget::changeEvent(event);
}

void ProxyTamperBanner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const AppPalette palette = AppPalette::of(this);
    // The half-pixel inset puts the centre of the 1 px pen inside the widget, so the border isn't
    // clipped at the edges.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(palette.amber, 1));
    painter.setBrush(withOpacity(palette.amber, 0.12));
    painter.drawRoundedRect(box, kRadius, kRadius);
    const qreal middle = height() / 2.0;
    AppIcons::paint(painter, QRectF(kPaddingX, middle - kBannerIconSize / 2, kBannerIconSize, kBannerIconSize),
                    ConnectionIcons::warningAmber, kBannerIconSize, palette.amber);
    PlainTextLayout text(this->text(), kTextStyle.withColor(palette.textPrimary));
    // Uses the same textWidth() as heightForWidth(), so the text wraps here as it was measured
    // there.
    const QSizeF size = text.layout(textWidth(width()));
    text.paint(painter, QPointF(kPaddingX + kBannerIconSize + kBannerGap, middle - size.height() / 2));
}

#include "moc_proxy_tamper_banner.cpp"
