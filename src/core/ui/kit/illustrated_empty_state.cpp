/*
 * Shows a centred column of icon, title, optional message and optional button for a place without
 * content. The circle and icon are painted by paintEvent(), while the texts and the button are
 * child widgets placed by resizeEvent(). Both derive the column's top from contentHeight() with
 * the same formula, which has to stay identical or the icon drifts away from the title.
 */
#include "core/ui/kit/illustrated_empty_state.h"

#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/plain_text_view.h"
#include "core/ui/kit/primary_button.h"

#include <QPainter>

#include <algorithm>

namespace {
constexpr int kSpace = 24;
constexpr int kMinimumWidth = 160;
constexpr qreal kCircle = 56;
constexpr qreal kEmptyIcon = 26;
constexpr int kEmptyTitleGap = 16;
constexpr int kMessageGap = 8;
constexpr int kActionGap = 20;
const TextStyle kEmptyTitleStyle{16, 600, 1.35, {}};
const TextStyle kEmptyMessageStyle{14, 400, 1.4, {}};
}  // namespace

IllustratedEmptyState::IllustratedEmptyState(AppIcon icon, const QString& title, std::optional<QString> message,
                                             PrimaryButton* action, QWidget* parent)
    : QWidget(parent), m_icon(icon), m_title(new PlainTextView(title, kEmptyTitleStyle, this)), m_action(action) {
    m_title->setAlignment(Qt::AlignHCenter);
    m_title->setColorRole([](const AppPalette& palette) { return palette.textPrimary; });
    // No message means no view and no gap; a message that is present but empty still gets both.
    if (message) {
        m_message = new PlainTextView(*message, kEmptyMessageStyle, this);
        m_message->setAlignment(Qt::AlignHCenter);
        m_message->setColorRole([](const AppPalette& palette) { return palette.textSecondary; });
    }
    // The button may be null; otherwise this widget becomes its parent and deletes it.
    if (action) action->setParent(this);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// Height without the outer space. With a 22 px title and a 20 px message it is 56 + 16 + 22 + 8 +
// 20 = 122 px, to which heightForWidth() adds 48.
int IllustratedEmptyState::contentHeight(int width) const {
    const int inner = std::max(1, width - 2 * kSpace);
    int height = static_cast<int>(kCircle) + kEmptyTitleGap + m_title->heightForWidth(inner);
    if (m_message) height += kMessageGap + m_message->heightForWidth(inner);
    if (m_action) height += kActionGap + m_action->sizeHint().height();
    return height;
}

QSize IllustratedEmptyState::sizeHint() const {
    return QSize(320, heightForWidth(320));
}

QSize IllustratedEmptyState::minimumSizeHint() const {
    // The button must fit with its side space: a 200 px button asks for 248 px, while a small one
    // leaves the minimum at 160.
    const int width = m_action ? std::max(kMinimumWidth, m_action->sizeHint().width() + 2 * kSpace) : kMinimumWidth;
    return QSize(width, heightForWidth(sizeHint().width()));
}

int IllustratedEmptyState::heightForWidth(int width) const {
    return contentHeight(width) + 2 * kSpace;
}

void IllustratedEmptyState::resizeEvent(QResizeEvent*) {
    const int inner = std::max(1, width() - 2 * kSpace);
    // Centres the column but keeps at least 24 px above it, so a box that is too low cuts off the
    // bottom, not the icon. In a height of 300 px, 122 px of content starts at 89 and the title at
    // 89 + 72 = 161.
    int y = std::max(kSpace, (height() - contentHeight(width())) / 2) + static_cast<int>(kCircle) + kEmptyTitleGap;
    const int titleHeight = m_title->heightForWidth(inner);
    m_title->setGeometry(kSpace, y, inner, titleHeight);
    y += titleHeight;
    if (m_message) {
        y += kMessageGap;
        const int messageHeight = m_message->heightForWidth(inner);
        m_message->setGeometry(kSpace, y, inner, messageHeight);
        y += messageHeight;
    }
    if (m_action) {
        y += kActionGap;
        const QSize button = m_action->sizeHint();
        // The button keeps its natural width and shrinks only when the space between the margins
        // is narrower.
        const int w = std::min(inner, button.width());
        m_action->setGeometry((width() - w) / 2, y, w, button.height());
    }
}

void IllustratedEmptyState::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const AppPalette palette = AppPalette::of(this);
    // Same top as in resizeEvent(), before the circle and its gap are added there.
    const int top = std::max(kSpace, (height() - contentHeight(width())) / 2);
    const QRectF circle((width() - kCircle) / 2, top, kCircle, kCircle);
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette.surfaceVariant);
    painter.drawEllipse(circle);
    AppIcons::paint(painter, circle, m_icon, kEmptyIcon, palette.textSecondary);
}

#include "moc_illustrated_empty_state.cpp"
