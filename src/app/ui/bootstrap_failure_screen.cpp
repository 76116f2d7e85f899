/*
 * Shows a failed start as one centred column whose changing parts are read from the controller.
 * buildBody() creates the views once; the controller's change signals then run refresh(), which
 * reads the state again and sets texts and visibility. Presses go the other way, through retry()
 * and confirmReset() into the controller's coroutines, and their progress comes back through the
 * same signals.
 */
#include "app/ui/bootstrap_failure_screen.h"

#include "app/bootstrap_failure_controller.h"
#include "core/app_translations.h"
#include "core/async.h"
#include "core/ui/kit/app_dialog.h"
#include "core/ui/kit/app_logo.h"
#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/background_surface.h"
#include "core/ui/kit/plain_text_view.h"
#include "core/ui/kit/primary_button.h"
#include "core/ui/kit/secondary_button.h"
#include "core/ui/paint/progress_ring.h"

#include <QCoreApplication>
#include <QPainter>
#include <QVBoxLayout>

namespace {
constexpr int kColumnWidth = 360;
constexpr int kGap = 16;

PlainTextView* centredText(const QString& text, const TextStyle& style, PlainTextView::ColorRole role,
                           QWidget* parent) {
    auto* view = new PlainTextView(text, style, parent);
    view->setAlignment(Qt::AlignHCenter);
    // The role is a function of the palette, not a fixed colour, so the view can ask for the
    // colour of whichever palette applies.
    view->setColorRole(std::move(role));
    return view;
}

QColor primaryText(const AppPalette& palette) {
    return palette.textPrimary;
}

QColor secondaryText(const AppPalette& palette) {
    return palette.textSecondary;
}
}  // namespace

BootstrapFailureScreen::BootstrapFailureScreen(BootstrapFailureController* controller, QWidget* parent)
    : QWidget(parent), m_controller(controller) {
    BackgroundSurface::install(this);
    setObjectName(QStringLiteral("BootstrapFailureScreen"));
    buildBody();
    connect(controller, &BootstrapFailureController::busyChanged, this, &BootstrapFailureScreen::refresh);
    connect(controller, &BootstrapFailureController::resetDoneChanged, this, &BootstrapFailureScreen::refresh);
    connect(controller, &BootstrapFailureController::resetFailedChanged, this, &BootstrapFailureScreen::refresh);
    // The signals report only later changes, so the state the controller already holds is read
    // once here. buildBody() must have run before this, because refresh() uses its views without
    // null checks.
    refresh();
}

void BootstrapFailureScreen::buildBody() {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(kSideSpace, kSideSpace, kSideSpace, kSideSpace);
    outer->addStretch(1);

    auto* column = new QWidget(this);
    // The column stops growing at 360 but may be narrower, and the equal stretches above and below
    // keep it in the middle of the window.
    column->setMaximumWidth(kColumnWidth);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(kGap);

    layout->addWidget(new AppLogo(kLogoSize, false, false, column), 0, Qt::AlignHCenter);
    layout->addWidget(
        centredText(bootText(QStringLiteral("brand.wordmark")), TextStyle{20, 600, 1.3, {}}, primaryText, column));
    m_message = centredText({}, TextStyle{14, 400, 1.5, {}}, secondaryText, column);
    layout->addWidget(m_message);
    m_errorType = centredText({}, TextStyle{12, 400, 1.4, {}}, secondaryText, column);
    // The cause text has no length limit here, so the view is held to four lines to keep the
    // buttons below it from being pushed away.
    m_errorType->setMaxLines(4);
    layout->addWidget(m_errorType);

    m_ring = new ProgressRing(kRingSize, 2.4, column);
    m_ring->followBrandColor();
    layout->addWidget(m_ring, 0, Qt::AlignHCenter);
    m_retry = new PrimaryButton(
        bootText(QStringLiteral("boot.retry")), [this] { retry(); }, column);
    m_retry->setFullWidth(true);
    layout->addWidget(m_retry);
    m_reset = new SecondaryButton(
        bootText(QStringLiteral("boot.resetData")), [this] { confirmReset(); }, column);
    m_reset->setFullWidth(true);
    layout->addWidget(m_reset);

    outer->addWidget(column, 0, Qt::AlignHCenter);
    outer->addStretch(1);
}

void BootstrapFailureScreen::refresh() {
    // The bootstrap failure is the default message. A failed reset is tested before a finished
    // one, so it wins if both flags are set.
    QString message = QStringLiteral("boot.bootstrapFailed.body");
    if (m_controller->resetFailed())
        message = QStringLiteral("boot.resetFailed");
    else if (m_controller->resetDone())
        message = QStringLiteral("boot.resetDone");
    m_message->setText(bootText(message));
    // The type names the failure for a report; the cause says it in words.
    const QString cause = m_controller->causeText();
    // With type name "T" and cause "disk full" the view shows "T" above "disk full"; with an empty
    // cause it shows "T" alone, without a trailing blank line.
    m_errorType->setText(cause.isEmpty() ? m_controller->errorTypeName()
                                         : m_controller->errorTypeName() + QLatin1Char('\n') + cause);
    const bool busy = m_controller->busy();
    // A hidden widget takes no room in the layout, so the ring and the two buttons trade places.
    // Hiding the buttons also keeps a second retry or reset from being pressed while one runs.
    m_ring->setVisible(busy);
    m_retry->setVisible(!busy);
    m_reset->setVisible(!busy);
}

void BootstrapFailureScreen::retry() {
    fireAndForget(m_controller->retry());
}

void BootstrapFailureScreen::confirmReset() {
    // The dialog function itself is passed, not an answer, so the controller decides when the
    // question is asked. That works as a plain pointer because confirmDialog() is static and needs
    // no screen.
    fireAndForget(m_controller->confirmReset(&BootstrapFailureScreen::confirmDialog));
}

QCoro::Task<std::optional<bool>> BootstrapFailureScreen::confirmDialog() {
    AppDialogOptions options;
    options.message = bootText(QStringLiteral("boot.resetData.confirmBody"));
    options.confirmLabel = bootText(QStringLiteral("boot.resetData"));
    // The toolkit's own label, in its one locale here (en_US).
    options.cancelLabel = QCoreApplication::translate("QPlatformTheme", "Cancel");
    QCoro::Task<bool> shown =
        showAppDialog(bootText(QStringLiteral("boot.resetData.confirmTitle")), std::move(options));
    const bool confirmed = co_await shown;
    co_return confirmed;
}

void BootstrapFailureScreen::paintEvent(QPaintEvent*) {
    BackgroundSurface::paint(this);
}

#include "moc_bootstrap_failure_screen.cpp"
