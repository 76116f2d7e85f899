/*
 * Shows the boot's progress and outcome in a centred column, with one of three views visible at a
 * time: running, failed or update required. BootController holds the state; build() creates all
 * three views up front, and every connected signal leads to refreshTexts(), which picks the view
 * and fills its texts. Button presses start the controller's coroutines, and the results return
 * through those signals. CrossFadeText draws the running step and blends the old text into the new
 * one, keeping the old text only while the fade lasts. Without a controller just the logo and
 * wordmark are shown.
 */
#include "app/ui/splash_page.h"

#include "account/ui/external_links.h"
#include "app/boot_controller.h"
#include "core/app_translations.h"
#include "core/async.h"
#include "core/service_registry.h"
#include "core/ui/kit/app_logo.h"
#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/app_scroll_area.h"
#include "core/ui/kit/background_surface.h"
#include "core/ui/kit/link_button.h"
#include "core/ui/kit/plain_text_view.h"
#include "core/ui/kit/primary_button.h"
#include "core/ui/kit/secondary_button.h"
#include "core/ui/paint/app_animation.h"
#include "core/ui/paint/progress_ring.h"

#include <QEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>
#include <functional>

namespace {
constexpr int kWordmarkGap = 20;
constexpr int kStatusGap = 48;
constexpr int kRingSize = 24;
constexpr qreal kRingStroke = 2.2;
constexpr int kRingTextGap = 14;
constexpr int kShortErrorGap = 12;
constexpr int kRetryGap = 20;
constexpr int kResetGap = 12;
constexpr int kShortErrorLines = 5;

QColor splashPrimary(const AppPalette& palette) {
    return palette.textPrimary;
}

QColor splashSecondary(const AppPalette& palette) {
    return palette.textSecondary;
}

// The line starts empty: refreshTexts() fills the failure lines, while the update reason gets a
// translation key.
PlainTextView* centredLine(const TextStyle& style, QWidget* parent) {
    auto* view = new PlainTextView(QString(), style, parent);
    view->setAlignment(Qt::AlignHCenter);
    view->setColorRole(splashSecondary);
    return view;
}

BootController* registeredController() {
    return ServiceRegistry::instance().find<BootController>();
}
// A button across the column, its label the text of `labelKey`.
template <typename Button>
Button* columnButton(const QString& labelKey, std::function<void()> onPressed, QWidget* parent) {
    auto* button = new Button(QString(), std::move(onPressed), parent);
    // The button gets a key, not finished text, so refreshTexts() does not have to touch the
    // Retry, Reset and website labels when the language changes.
    button->setLabelKey(labelKey);
    button->setFullWidth(true);
    return button;
}

}  // namespace

CrossFadeText::CrossFadeText(TextStyle style, QWidget* parent)
    : QWidget(parent), m_style(std::move(style)), m_fade(new AppAnimation(kDuration, easeOutCurve(), this)) {
    // A value of 1 means the current text is fully shown, so a new widget starts at rest with no
    // fade pending.
    m_fade->setValue(1);
    connect(m_fade, &AppAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    // Dropping the old text ends the fade state: from here paintEvent() draws the current text at
    // full opacity and heightForWidth() measures it alone.
    connect(m_fade, &AppAnimation::finished, this, [this] {
        m_fading.clear();
        update();
    });
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

void CrossFadeText::setText(const QString& text, bool animate) {
    // An equal text leaves a running fade alone. This matters because the page sets the status
    // again on every refresh, also when something else changed.
    if (text == m_text) return;
    if (!animate) {
        m_text = text;
        m_fading.clear();
        m_fade->setValue(1);
        updateGeometry();
        update();
        return;
    }
    // A change during a fade starts over from the text shown most.
    m_fading = progress() < 0.5 && !m_fading.isEmpty() ? m_fading : m_text;
    // If A is fading to B and C arrives at 0.3, A is still the stronger text, so A fades to C and
    // B is dropped; at 0.7 B fades to C. The fading text has to be chosen before this line
    // overwrites the current one.
    m_text = text;
    // The restart at 0 gives each new text a full fade. The first text has no predecessor, so the
    // fading text stays empty and paintEvent() shows it at full opacity at once.
    m_fade->setValue(0);
    m_fade->animateTo(1);
    updateGeometry();
    update();
}

double CrossFadeText::progress() const {
    return m_fade->value();
}

PlainTextLayout CrossFadeText::layoutFor(const QString& text, qreal width) const {
    PlainTextLayout layout(text, m_style);
    layout.setAlignment(Qt::AlignHCenter);
    layout.layout(width);
    return layout;
}

QSize CrossFadeText::sizeHint() const {
    // The very large layout width keeps ordinary status texts from wrapping, so this is their
    // one-line width. The floor of 1 keeps the hint from having zero width while the text is
    // empty.
    const qreal width = std::max<qreal>(layoutFor(m_text, 10'000).naturalWidth(), 1);
    return QSize(static_cast<int>(std::ceil(width)), heightForWidth(static_cast<int>(std::ceil(width))));
}

int CrossFadeText::heightForWidth(int width) const {
    // During a fade both texts are measured and the taller one counts, so neither is cut off.
    // Heights of 16.8 and 33.6 give 34, rounded up to whole pixels.
    const qreal shown = layoutFor(m_text, width).size().height();
    const qreal fading = m_fading.isEmpty() ? 0 : layoutFor(m_fading, width).size().height();
    return static_cast<int>(std::ceil(std::max(shown, fading)));
}

void CrossFadeText::paintEvent(QPaintEvent* event) {
    Q_UNUSED(event);
    QPainter painter(this);
    const TextStyle colored = m_style.withColor(AppPalette::of(this).textSecondary);
    const double t = progress();
    auto paintText = [&](const QString& text, double opacity) {
        if (text.isEmpty() || opacity <= 0) return;
        PlainTextLayout layout(text, colored);
        layout.setAlignment(Qt::AlignHCenter);
        layout.layout(width());
        painter.setOpacity(opacity);
        // Each text is centred vertically by its own height, so a one-line and a two-line text
        // fade around the same middle.
        layout.paint(painter, QPointF(0, (height() - layout.size().height()) / 2));
    };
    // The two opacities add up to 1: at 0.25 the old text is drawn at 0.75 and the new one at
    // 0.25. The old text is drawn first, beneath the new one.
    if (!m_fading.isEmpty()) paintText(m_fading, 1 - t);
    paintText(m_text, m_fading.isEmpty() ? 1 : t);
}

SplashPage::SplashPage(QWidget* parent) : SplashPage(registeredController(), parent) {}

// The controller may be null and is not owned here: it gets no parent and is not deleted. Each use
// of it in this class is guarded, and new uses need the same check.
SplashPage::SplashPage(BootController* controller, QWidget* parent) : QWidget(parent), m_controller(controller) {
    BackgroundSurface::install(this);
    setObjectName(QStringLiteral("SplashPage"));
    build();
    if (m_controller) {
        // All six signals run the same slot, which reads the whole state again, so the order in
        // which the controller changes its properties does not matter. A further property shown on
        // this page needs its own connection, or it stays stale until another one changes.
        connect(m_controller, &BootController::statusChanged, this, &SplashPage::refresh);
        connect(m_controller, &BootController::failedChanged, this, &SplashPage::refresh);
        connect(m_controller, &BootController::shortErrorChanged, this, &SplashPage::refresh);
        connect(m_controller, &BootController::copiedChanged, this, &SplashPage::refresh);
        connect(m_controller, &BootController::resetOfferedChanged, this, &SplashPage::refresh);
        connect(m_controller, &BootController::updateRequiredChanged, this, &SplashPage::refresh);
    }
    refresh();
}

void SplashPage::build() {
    // The centred column scrolls when the window is too low for it (the
    // failed view with Reset at the smallest window).
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new AppScrollArea(this);
    page->addWidget(scroll);
    auto* body = new QWidget(scroll);
    // The page paints the background itself in paintEvent(), so the scrolled body must not fill
    // its own area over it.
    body->setAutoFillBackground(false);
    auto* outer = new QVBoxLayout(body);
    outer->setContentsMargins(kSideSpace, kSideSpace, kSideSpace, kSideSpace);
    outer->setSpacing(0);
    outer->addStretch(1);

    auto* column = new QWidget(body);
    column->setMaximumWidth(kColumnWidth);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    layout->addWidget(new AppLogo(kLogoSize, false, false, column), 0, Qt::AlignHCenter);
    layout->addSpacing(kWordmarkGap);
    auto* wordmark = new PlainTextView(QString(), TextStyle{20, 600, 1.3, {}}, column);
    wordmark->setTranslationKey(QStringLiteral("brand.wordmark"));
    wordmark->setAlignment(Qt::AlignHCenter);
    wordmark->setColorRole(splashPrimary);
    layout->addWidget(wordmark);
    layout->addSpacing(kStatusGap);

    // Running: the ring and the current step.
    m_running = new QWidget(column);
    auto* running = new QVBoxLayout(m_running);
    running->setContentsMargins(0, 0, 0, 0);
    running->setSpacing(0);
    m_ring = new ProgressRing(kRingSize, kRingStroke, m_running);
    m_ring->followBrandColor();
    running->addWidget(m_ring, 0, Qt::AlignHCenter);
    running->addSpacing(kRingTextGap);
    m_status = new CrossFadeText(TextStyle{12, 400, 1.4, {}}, m_running);
    running->addWidget(m_status);
    layout->addWidget(m_running);

    // Failed: the message, the failed step, copy, Retry and Reset.
    m_failed = new QWidget(column);
    // Built hidden: its texts are laid out only once the boot fails.
    m_failed->hide();
    auto* failed = new QVBoxLayout(m_failed);
    failed->setContentsMargins(0, 0, 0, 0);
    failed->setSpacing(0);
    m_failure = centredLine(TextStyle{14, 400, 1.4, {}}, m_failed);
    failed->addWidget(m_failure);
    m_shortError = centredLine(TextStyle{12, 400, 1.3, {}}, m_failed);
    // The error message has no fixed length, so it is limited to five lines to keep the buttons
    // below within reach.
    m_shortError->setMaxLines(kShortErrorLines);
    failed->addSpacing(kShortErrorGap);
    failed->addWidget(m_shortError);
    m_copy = new LinkButton(
        QString(),
        [this] {
            if (m_controller) fireAndForget(m_controller->copyErrorDetails());
        },
        m_failed);
    m_copy->setPadding(QMargins(6, 4, 6, 4));
    failed->addWidget(m_copy, 0, Qt::AlignHCenter);
    failed->addSpacing(kRetryGap);
    // One handler serves the Retry buttons of both the failed and the update view. It captures
    // only the page pointer, so the buttons can hold copies after build() returns.
    const auto retry = [this] {
        if (m_controller) fireAndForget(m_controller->retry());
    };
    m_retry = columnButton<PrimaryButton>(QStringLiteral("boot.retry"), retry, m_failed);
    failed->addWidget(m_retry);
    failed->addSpacing(kResetGap);
    m_reset = columnButton<SecondaryButton>(
        QStringLiteral("boot.resetData"),
        [this] {
            if (m_controller) fireAndForget(m_controller->resetData());
        },
        m_failed);
    failed->addWidget(m_reset);
    layout->addWidget(m_failed);

    // A forced update: why, the official site and Retry. Built hidden, as
    // the failed view is: its texts are laid out only once it shows.
    m_updateRequired = new QWidget(column);
    m_updateRequired->hide();
    auto* update = new QVBoxLayout(m_updateRequired);
    update->setContentsMargins(0, 0, 0, 0);
    update->setSpacing(0);
    auto* reason = centredLine(TextStyle{14, 400, 1.4, {}}, m_updateRequired);
    reason->setTranslationKey(QStringLiteral("error.update_required"));
    update->addWidget(reason);
    update->addSpacing(kRetryGap);
    // This handler needs no controller and so captures nothing, unlike the other buttons'
    // handlers.
    m_officialSite = columnButton<PrimaryButton>(
        QStringLiteral("upgrade.officialWeb"), [] { fireAndForget(openOfficialWebsite()); }, m_updateRequired);
    update->addWidget(m_officialSite);
    update->addSpacing(kResetGap);
    m_updateRetry = columnButton<SecondaryButton>(QStringLiteral("boot.retry"), retry, m_updateRequired);
    update->addWidget(m_updateRetry);
    layout->addWidget(m_updateRequired);

    outer->addWidget(column, 0, Qt::AlignHCenter);
    outer->addStretch(1);
    scroll->setWidget(body);
}

void SplashPage::refresh() {
    refreshTexts(true);
}

void SplashPage::refreshTexts(bool animate) {
    const bool failed = m_controller && m_controller->failed();
    // A failure takes precedence: if the controller reports both states, only the failed view is
    // shown. The three visibility flags below therefore never select two views together.
    const bool updateRequired = !failed && m_controller && m_controller->updateRequired();
    m_running->setVisible(!failed && !updateRequired && m_controller);
    m_failed->setVisible(failed);
    m_updateRequired->setVisible(updateRequired);
    if (!m_controller) return;
    // The controller gives a key and the text is looked up on each refresh, which is why running
    // this again is enough after a language change.
    const QString status = appText(m_controller->status());
    if (!failed) {
        m_status->setText(status, animate);
        return;
    }
    m_failure->setText(status);
    const QString& shortError = m_controller->shortError();
    const bool withError = !shortError.isEmpty();
    // The failed step in words and the error as a person reads it; the
    // error's type name goes only into the copied details.
    QStringList lines{appText(shortError.section(u'\n', 0, 0))};
    if (const QString message = m_controller->failureMessage(); !message.isEmpty()) lines << message;
    // A short error whose first line is the key K, with failure message M, shows the text of K
    // above M. Without a message only the first of these lines remains.
    m_shortError->setText(lines.join(u'\n'));
    m_shortError->setVisible(withError);
    m_copy->setVisible(withError);
    // The link reports its own result: copiedChanged brings the page back here, and the label
    // switches between the copy and copied texts.
    m_copy->setLabelKey(m_controller->copied() ? QStringLiteral("boot.copied") : QStringLiteral("boot.copyError"));
    m_reset->setVisible(m_controller->resetOffered());
    // The gaps before the hidden parts go with them.
    auto* failedLayout = static_cast<QVBoxLayout*>(m_failed->layout());
    // The positions follow the order in which build() fills this layout: 0 message, 1 gap, 2 short
    // error, 3 copy link, 4 gap, 5 Retry, 6 gap, 7 Reset. Adding or moving an item there means
    // changing 1 and 6 here, because spacerItem() returns null for a widget's item.
    failedLayout->itemAt(1)->spacerItem()->changeSize(0, withError ? kShortErrorGap : 0);
    failedLayout->itemAt(6)->spacerItem()->changeSize(0, m_controller->resetOffered() ? kResetGap : 0);
    // Changing a spacer's size does not notify its layout, so without this call the old gaps would
    // remain in the cached geometry.
    failedLayout->invalidate();
}

void SplashPage::paintEvent(QPaintEvent*) {
    BackgroundSurface::paint(this);
}

void SplashPage::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The status texts follow the app's language at once.
    if (event->type() == QEvent::LanguageChange) refreshTexts(false);
}

#include "moc_splash_page.cpp"
