/*
 * Builds the content of the export sheet: a description, a boxed warning and a copy button. The
 * constructor shows the loading state and starts load(), whose result comes back through
 * onSubscriptionLoaded(); rebuild() then derives the warning and the button from m_loading and
 * m_info. The warning's box is painted here while its text is a child view, so painting, layout
 * and height all take their geometry from warningBox().
 */
#include "nodes/ui/node_export_page.h"

#include "account/user_repository.h"
#include "core/app_toast.h"
#include "core/app_translations.h"
#include "core/async.h"
#include "core/service_registry.h"
#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/app_sheet.h"
#include "core/ui/kit/plain_text_view.h"
#include "core/ui/kit/primary_button.h"
#include "core/ui/kit/text_style.h"
#include "nodes/ui/nodes_icons.h"

#include <QClipboard>
#include <QEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QPointer>

namespace {
const TextStyle kExportDescriptionStyle{14, 400, 1.5, {}};
const TextStyle kWarningStyle{13, 400, 1.45, {}};
constexpr int kExportGap = 14;
constexpr int kWarningPad = 12;
constexpr int kWarningIcon = 18;
constexpr int kExportBottom = 8;
}  // namespace

NodeExportPage::NodeExportPage(UserRepository* repository, QWidget* parent)
    : QWidget(parent),
      m_description(new PlainTextView(this)),
      m_warning(new PlainTextView(this)),
      m_button(new PrimaryButton(QString(), {}, this)) {
    setObjectName(QStringLiteral("NodeExportPage"));
    m_description->setStyle(kExportDescriptionStyle);
    m_description->setTranslationKey(QStringLiteral("nodes.export.desc"));
    m_description->setColorRole([](const AppPalette& palette) { return palette.textSecondary; });
    m_warning->setStyle(kWarningStyle);
    m_warning->setColorRole([](const AppPalette& palette) { return palette.textPrimary; });
    m_button->setFullWidth(true);
    m_button->setReservedLabels(
        {appText(QStringLiteral("nodes.export.copy")), appText(QStringLiteral("nodes.export.unavailable"))});
    rebuild();
    if (!repository) repository = ServiceRegistry::instance().find<UserRepository>();
    // Without a repository load() never suspends and calls back into the page from inside this
    // constructor, so the children must be set up before this line.
    fireAndForget(load(QPointer<NodeExportPage>(this), repository));
}

// Static, with a guarded pointer instead of this, because the page may be destroyed while the
// request is pending; the page is touched only after the check that follows the wait.
QCoro::Task<> NodeExportPage::load(QPointer<NodeExportPage> page, UserRepository* repository) {
    std::optional<SubscribeUrlInfo> info;
    if (repository) {
        try {
            QCoro::Task<SubscribeUrlInfo> fetching = repository->fetchSubscribeUrl();
            info = co_await fetching;
        } catch (...) {
            // Nothing is logged or shown: the button says the export is unavailable.
            info.reset();
        }
    }
    // A sheet closed before the answer takes nothing.
    if (!page) co_return;
    page->onSubscriptionLoaded(std::move(info));
}

void NodeExportPage::onSubscriptionLoaded(std::optional<SubscribeUrlInfo> info) {
    m_info = std::move(info);
    m_loading = false;
    rebuild();
}

QString NodeExportPage::warningText() const {
    // A lifetime that is switched on but below one minute falls back to the general warning; 30
    // minutes puts "30" into the timed one.
    if (m_info && m_info->ttlEnabled && m_info->ttlMinutes >= 1)
        return appText(QStringLiteral("nodes.export.warning_ttl"),
                       {{QStringLiteral("minutes"), QString::number(m_info->ttlMinutes)}});
    return appText(QStringLiteral("nodes.export.warning"));
}

void NodeExportPage::rebuild() {
    m_warning->setText(warningText());
    // An empty URL counts as no URL, so a failed request and an empty answer both end in the
    // unavailable label with no tap action.
    const bool hasUrl = m_info && !m_info->subscribeUrl.isEmpty();
    if (m_loading) {
        m_button->setLabelKey(QStringLiteral("nodes.export.copy"));
        m_button->setIcon({});
        m_button->setLoading(true);
        m_button->setOnTap({});
    } else {
        m_button->setLoading(false);
        m_button->setLabelKey(hasUrl ? QStringLiteral("nodes.export.copy")
                                     : QStringLiteral("nodes.export.unavailable"));
        m_button->setIcon(hasUrl ? NodesIcons::contentCopy : AppIcon{});
        if (hasUrl)
            m_button->setOnTap([this] { copy(); });
        else
            m_button->setOnTap({});
    }
    updateGeometry();
    // New text can change the heights while the widget's size stays the same, in which case Qt
    // sends no resize event. The handler ignores its argument, so null is fine here.
    resizeEvent(nullptr);
    update();
}

void NodeExportPage::copy() {
    // The flag makes a second tap do nothing, for example while the sheet is still closing.
    if (m_copied) return;
    const QString url = m_info ? m_info->subscribeUrl : QString();
    if (url.isEmpty()) return;
    m_copied = true;
    if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(url);
    // The URL was copied to a local before this, and nothing after the close reads the page's
    // members.
    closeAppSheet(this, QVariant());
    AppToast::success(appText(QStringLiteral("nodes.export.copied")));
}

// At width 440 the text gets 440 - 24 - 18 - 8 = 390. A text 38 high gives a box of 38 + 24 = 62;
// one lower than the icon still gives 18 + 24 = 42.
QRect NodeExportPage::warningBox(int width) const {
    const int textWidth = width - 2 * kWarningPad - kWarningIcon - 8;
    const int textHeight = m_warning->heightForWidth(std::max(40, textWidth));
    const int top = m_description->heightForWidth(width) + kExportGap;
    return QRect(0, top, width, std::max(textHeight, kWarningIcon) + 2 * kWarningPad);
}

int NodeExportPage::heightForWidth(int width) const {
    // QRect::bottom() is top + height - 1, hence the + 1: a box at 56 with height 62 has bottom
    // 117, and the page is 118 + 8 = 126 high.
    return warningBox(width).bottom() + 1 + kExportBottom;
}

QSize NodeExportPage::sizeHint() const {
    return QSize(440, heightForWidth(440));
}

void NodeExportPage::resizeEvent(QResizeEvent*) {
    const int w = width();
    m_description->setGeometry(0, 0, w, m_description->heightForWidth(w));
    const QRect box = warningBox(w);
    // The left offset, 12 + 18 + 8 = 38, and the right padding must match the text width used in
    // warningBox(), or the text wraps differently from the height measured for it.
    const int textX = kWarningPad + kWarningIcon + 8;
    m_warning->setGeometry(box.left() + textX, box.top() + kWarningPad, w - textX - kWarningPad,
                           box.height() - 2 * kWarningPad);
}

void NodeExportPage::changeEvent(QEvent* event) {
    // The warning is stored as finished text, so it has to be looked up again in the new language.
    if (event->type() == QEvent::LanguageChange) rebuild();
    QWidget::changeEvent(event);
}

void NodeExportPage::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const AppPalette palette = AppPalette::of(this);
    // The half-pixel inset puts the 1 px outline on whole pixels and keeps it inside the widget.
    const QRectF box = QRectF(warningBox(width())).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(withOpacity(palette.amber, 0.35), 1));
    painter.setBrush(withOpacity(palette.amber, 0.10));
    painter.drawRoundedRect(box, 12, 12);
    AppIcons::paint(painter, QRectF(box.left() + kWarningPad, box.top() + kWarningPad, kWarningIcon, kWarningIcon),
                    NodesIcons::warningAmber, kWarningIcon, palette.amber);
}

#include "moc_node_export_page.cpp"
