/*
 * Shows a load failure as a painted icon above a message and a retry button, stacked and centred.
 * The two child widgets are placed in resizeEvent, while the icon is drawn in paintEvent. Both
 * take the top of the block from contentHeight, so they must use the same formula to stay aligned.
 */
#include "core/ui/kit/load_error_view.h"

#include "core/ui/kit/app_icons.h"
#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/plain_text_view.h"
#include "core/ui/kit/secondary_button.h"

#include <QPainter>

#include <algorithm>

namespace {
constexpr int kSpace = 24;
constexpr qreal kIcon = 40;
constexpr int kMessageGap = 12;
constexpr int kButtonGap = 16;
const TextStyle kMessageStyle{14, 400, 1.4, {}};
}  // namespace

LoadErrorView::LoadErrorView(std::optional<QString> message, std::function<void()> onRetry, QWidget* parent)
    : QWidget(parent),
      m_message(new PlainTextView(QString(), kMessageStyle, this)),
      m_retry(new SecondaryButton(QString(), std::move(onRetry), this)) {
    // A given message is fixed text; the default is set by key.
    if (message)
        m_message->setText(*message);
    else
        m_message->setTranslationKey(QStringLiteral("error.load_failed"));
    m_message->setAlignment(Qt::AlignHCenter);
    m_message->setColorRole([](const AppPalette& palette) { return palette.textSecondary; });
    m_retry->setLabelKey(QStringLiteral("common.retry"));
    m_retry->setIcon(AppIcons::refresh);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

int LoadErrorView::contentHeight(int width) const {
    // At least 1 px, so a widget of 48 px or less does not ask for the height of text at zero or
    // negative width.
    const int inner = std::max(1, width - 2 * kSpace);
    // Leaves out the outer space, which heightForWidth adds. A 20 px message and a 40 px button
    // give 40 + 12 + 20 + 16 + 40 = 128, and 176 with the space.
    return static_cast<int>(kIcon) + kMessageGap + m_message->heightForWidth(inner) + kButtonGap +
           m_retry->sizeHint().height();
}

QSize LoadErrorView::sizeHint() const {
    return QSize(320, heightForWidth(320));
}

int LoadErrorView::heightForWidth(int width) const {
    return contentHeight(width) + 2 * kSpace;
}

void LoadErrorView::resizeEvent(QResizeEvent*) {
    const int inner = std::max(1, width() - 2 * kSpace);
    // Spare height is split evenly: that 128 px block in a 300 px widget starts at 86, and the
    // message at 138. In a widget that is too short the top stays at 24 and the block runs over
    // the bottom edge.
    int y = std::max(kSpace, (height() - contentHeight(width())) / 2) + static_cast<int>(kIcon) + kMessageGap;
    const int messageHeight = m_message->heightForWidth(inner);
    m_message->setGeometry(kSpace, y, inner, messageHeight);
    y += messageHeight + kButtonGap;
    const QSize button = m_retry->sizeHint();
    // The button keeps its own width unless the widget is narrower.
    const int w = std::min(inner, button.width());
    m_retry->setGeometry((width() - w) / 2, y, w, button.height());
}

void LoadErrorView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const int top = std::max(kSpace, (height() - contentHeight(width())) / 2);
    AppIcons::paint(painter, QRectF((width() - kIcon) / 2, top, kIcon, kIcon), AppIcons::errorOutline, kIcon,
                    AppPalette::of(this).error);
}

#include "moc_load_error_view.cpp"
