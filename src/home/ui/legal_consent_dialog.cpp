/*
 * Builds a consent card and shows it as a modal that has to be answered. showLegalConsentDialog()
 * puts a card into a new modal layer and awaits its closing, again and again until the answer is
 * true or no overlay host is left. Accepting closes the enclosing layer with true, which ends that
 * loop; refusing bypasses it and ends the process through a replaceable exit function.
 */
#include "home/ui/legal_consent_dialog.h"

#include "core/app_log.h"
#include "core/ui/kit/action_column.h"
#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/legal_agreement_text.h"
#include "core/ui/kit/link_button.h"
#include "core/ui/kit/modal_completion.h"
#include "core/ui/kit/modal_layer.h"
#include "core/ui/kit/overlay_host.h"
#include "core/ui/kit/plain_text_view.h"
#include "core/ui/kit/primary_button.h"

#include <cstdio>
#include <cstdlib>

namespace {
constexpr int kTitleGap = 12;
constexpr int kAcceptGap = 20;
constexpr int kRefuseGap = 12;

// Empty until a function is installed, and refuse() takes empty to mean endProcess().
ProcessExit& processExit() {
    static ProcessExit installed;
    return installed;
}

// Refusing ends the client on the spot, as the consent promises: nothing is
// stored or torn down first, but the log lines of this turn are written.
void endProcess(int status) {
    // std::_Exit() runs no static destructors or atexit handlers and need not flush stdio buffers,
    // hence the flushes by hand.
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(status);
}

TextStyle bodyStyle() {
    return TextStyle{14, 400, 1.4, {}};
}

ModalFrame::Spacing consentSpacing() {
    return {QMargins(LegalConsentDialog::kInset, LegalConsentDialog::kInset, LegalConsentDialog::kInset,
                     LegalConsentDialog::kInset),
            kTitleGap, kAcceptGap};
}
}  // namespace

LegalConsentDialog::LegalConsentDialog(QWidget* parent)
    : ModalFrame(consentSpacing(), CornerRadii::all(kRadius), parent) {
    setObjectName(QStringLiteral("LegalConsentDialog"));
    setPreferredWidth(kMaxWidth);
    // The agreement's text styles carry concrete colours, so the palette is read here; the title
    // is given a role function instead.
    const AppPalette palette = AppPalette::of(parent);
    m_title = new PlainTextView(QString(), TextStyle{16, 600, 1.35, {}});
    m_title->setTranslationKey(QStringLiteral("legal.consent.title"));
    m_title->setColorRole([](const AppPalette& colors) { return colors.textPrimary; });

    TextStyle normal = bodyStyle().withColor(palette.textSecondary);
    TextStyle link = bodyStyle().withWeight(600).withColor(palette.brand);
    link.underline = true;
    m_agreement = new LegalAgreementText(QStringLiteral("legal.consent.body"), normal, link, Qt::AlignLeft);

    // Accept and refuse: the action row, in view under the agreement.
    auto* actions = new ActionColumn(nullptr, kRefuseGap);
    // Created without text; the translation key set next supplies the label.
    m_accept = new PrimaryButton(
        QString(), [this] { accept(); }, actions);
    m_accept->setLabelKey(QStringLiteral("legal.consent.accept"));
    m_accept->setFullWidth(true);
    actions->addAction(m_accept);
    m_refuse = new LinkButton(
        QString(), [this] { refuse(); }, actions);
    m_refuse->setLabelKey(QStringLiteral("legal.consent.refuse"));
    m_refuse->setPadding(QMargins(6, 4, 6, 4));
    actions->addAction(m_refuse, Qt::AlignHCenter);
    setParts(m_title, m_agreement, true, actions);
}

void LegalConsentDialog::accept() {
    // This value is what showLegalConsentDialog() reads as the answer.
    ModalLayer::closeEnclosing(this, QVariant(true));
}

void LegalConsentDialog::refuse() {
    AppLog::info(QStringLiteral("legal consent refused: the client ends"));
    // Has to happen before the exit, which leaves no later chance to write the log.
    AppLog::writeOutNow();
    // A copy, so an installed function may replace itself while it runs. If it returns, so does
    // refuse(), and the dialog stays open.
    const ProcessExit exit = processExit();
    if (exit)
        exit(0);
    else
        endProcess(0);
}

QWidget* buildLegalConsentDialog() {
    return new LegalConsentDialog(OverlayHost::current());
}

QCoro::Task<bool> showLegalConsentDialog() {
    // Only the accept button answers true; a layer closed otherwise (the
    // kit's closeDialog) is shown again while the window is up.
    while (OverlayHost* host = OverlayHost::current()) {
        ModalLayer::Options options;
        options.kind = ModalLayer::Kind::dialog;
        options.barrierDismissible = false;
        options.maxWidth = LegalConsentDialog::kMaxWidth;
        options.panelRadii = CornerRadii::all(LegalConsentDialog::kRadius);
        options.panelShadows = {BoxShadow{QColor(0, 0, 0, 46), QPointF(0, 8), 24, 0}};
        auto* layer = new ModalLayer(host, new LegalConsentDialog(host), options);
        QCoro::Task<std::optional<QVariant>> closing = awaitModal(layer->completion());
        // An empty answer and a false one both go round again, with the host looked up anew and a
        // fresh card built.
        const std::optional<QVariant> answer = co_await closing;
        if (answer && answer->toBool()) co_return true;
    }
    // Reached only when there is no overlay host, at the start or after a layer has closed.
    co_return false;
}

void setLegalConsentProcessExit(ProcessExit exit) {
    processExit() = std::move(exit);
}

#include "moc_legal_consent_dialog.cpp"
