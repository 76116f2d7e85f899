#include "referral/ui/unread_popup.h"

#include "core/app_translations.h"
#include "core/ui/kit/action_column.h"
#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/app_scroll_area.h"
#include "core/ui/kit/app_scroll_bar.h"
#include "core/ui/kit/cached_text.h"
#include "core/ui/kit/link_button.h"
#include "core/ui/kit/modal_completion.h"
#include "core/ui/kit/modal_layer.h"
#include "core/ui/kit/plain_text_view.h"
#include "core/ui/kit/primary_button.h"
#include "core/ui/kit/tappable_widget.h"
#include "core/ui/kit/text_style.h"
#include "referral/ui/notice_html_body.h"
#include "referral/ui/notice_icons.h"
#include "referral/ui/notice_panel_parts.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QScrollBar>
#include <QVariantMap>

#include <algorithm>
#include <cmath>

static_assert(UnreadPopup::kPadding == kNoticePanelPadding);
static_assert(UnreadPopup::kDividerGap == kNoticeDividerGap);
static_assert(UnreadPopup::kButtonGap == kNoticeButtonGap);

namespace {
const TextStyle kTagStyle{12, 600, 1.2, {}};
const TextStyle kPositionStyle{13, 500, 1.3, {}};
constexpr qreal kTagIcon = 14;
constexpr qreal kTagPaddingX = 10;
constexpr qreal kTagGap = 4;
constexpr int kArrowSize = 28;
constexpr qreal kArrowIcon = 20;
constexpr int kPagerGap = 4;
constexpr double kGreyedOpacity = 0.4;

// The "new" tag: a campaign icon and "notice.popup.newTag" in the brand
// colour on a pill of the brand tint.
class NewTagPill final : public QWidget {
public:
    explicit NewTagPill(QWidget* parent) : QWidget(parent) { setObjectName(QStringLiteral("NoticeNewTag")); }

    QString text() const { return appText(QStringLiteral("notice.popup.newTag")); }
    QSize sizeHint() const override {
        const QFontMetricsF metrics(kTagStyle.font());
        const qreal width = 2 * kTagPaddingX + kTagIcon + kTagGap + metrics.horizontalAdvance(text());
        return QSize(static_cast<int>(std::ceil(width)), 24);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const AppPalette palette = AppPalette::of(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(palette.brandTint);
        const QRectF pill(rect());
        painter.drawRoundedRect(pill, pill.height() / 2, pill.height() / 2);
        const QRectF icon(kTagPaddingX, (pill.height() - kTagIcon) / 2, kTagIcon, kTagIcon);
        AppIcons::paint(painter, icon, NoticeIcons::campaign, kTagIcon, palette.brand);
        painter.setFont(kTagStyle.font());
        painter.setPen(palette.brand);
        drawCachedText(painter, QRectF(icon.right() + kTagGap, 0, pill.width(), pill.height()),
                       Qt::AlignLeft | Qt::AlignVCenter, text());
    }
    void changeEvent(QEvent* event) override {
        if (event->type() == QEvent::LanguageChange) {
            updateGeometry();
            update();
        }
        QWidget::changeEvent(event);
    }
};

// A pager button: a chevron in the brand colour while its action exists,
// greyed out (and untappable) when not.
class PagerArrow final : public TappableWidget {
public:
    PagerArrow(AppIcon icon, std::function<void()> onTap, QWidget* parent) : TappableWidget(parent), m_icon(icon) {
        setOnTap(std::move(onTap));
        resize(kArrowSize, kArrowSize);
    }

    void setAvailable(bool available) {
        if (m_available == available) return;
        m_available = available;
        refreshTapState();
        update();
    }
    bool isTapEnabled() const override { return m_available && hasTapAction(); }
    QSize sizeHint() const override { return QSize(kArrowSize, kArrowSize); }

protected:
    QPainterPath tapShape() const override {
        QPainterPath shape;
        shape.addEllipse(QRectF(rect()));
        return shape;
    }
    void paintEvent(QPaintEvent*) override {
        const AppPalette palette = AppPalette::of(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        paintInk(painter, palette.brand);
        const QColor color = m_available ? palette.brand : withOpacity(palette.textSecondary, kGreyedOpacity);
        AppIcons::paint(painter, QRectF(rect()), m_icon, kArrowIcon, color);
    }

private:
    AppIcon m_icon;
    bool m_available = true;
};

// The header's top row: the tag at the left; with more than one notice, the
// pager at the right, its position text between the tag and the arrows.
class UnreadPagerRow final : public QWidget {
public:
    explicit UnreadPagerRow(QWidget* tag) : m_tag(tag) {
        m_tag->setParent(this);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }

    void setPager(PlainTextView* position, QWidget* previous, QWidget* next) {
        m_position = position;
        m_previous = previous;
        m_next = next;
        for (QWidget* part : {static_cast<QWidget*>(position), previous, next}) part->setParent(this);
        place();
    }
    QSize sizeHint() const override { return QSize(320, UnreadPopup::kRowHeight); }

protected:
    void resizeEvent(QResizeEvent*) override { place(); }
    bool event(QEvent* event) override {
        // The tag's width follows the language.
        if (event->type() == QEvent::LayoutRequest) place();
        return QWidget::event(event);
    }

private:
    void place() {
        const int rowHeight = UnreadPopup::kRowHeight;
        const QSize tag = m_tag->sizeHint();
        m_tag->setGeometry(0, (rowHeight - tag.height()) / 2, tag.width(), tag.height());
        if (!m_position) return;
        m_next->setGeometry(width() - kArrowSize, 0, kArrowSize, kArrowSize);
        m_previous->setGeometry(m_next->x() - kPagerGap - kArrowSize, 0, kArrowSize, kArrowSize);
        const int textRight = m_previous->x() - kPagerGap;
        const int textLeft = tag.width() + 8;
        const int textWidth = std::max(1, textRight - textLeft);
        const int textHeight = m_position->heightForWidth(textWidth);
        m_position->setGeometry(textLeft, (rowHeight - textHeight) / 2, textWidth, textHeight);
    }

    QWidget* m_tag;
    PlainTextView* m_position = nullptr;
    QWidget* m_previous = nullptr;
    QWidget* m_next = nullptr;
};

PagerArrow* arrowOf(TappableWidget* widget) {
    return static_cast<PagerArrow*>(widget);
}
}  // namespace

UnreadPopup::UnreadPopup(QList<Notice> notices, QWidget* parent)
    : ModalFrame(noticePanelSpacing(kBottomPadding), CornerRadii::all(kNoticePanelRadius), parent),
      m_notices(std::move(notices)),
      m_tag(new NewTagPill(nullptr)),
      m_body(new NoticeBodyPane(m_notices.value(0).content)) {
    setObjectName(QStringLiteral("UnreadPopup"));
    setPreferredWidth(kMaxWidth);
    auto* row = new UnreadPagerRow(m_tag);
    m_header = new NoticePanelHeader(m_notices.value(0), row, kHeadingGap);
    auto* actions = new ActionColumn(nullptr, kLinkGap);
    m_gotIt = new PrimaryButton(
        appText(QStringLiteral("notice.popup.gotIt")), [this] { close(UnreadPopupAction::acknowledged); }, actions);
    m_gotIt->setFullWidth(true);
    m_viewAll = new LinkButton(
        appText(QStringLiteral("notice.popup.viewAll")), [this] { close(UnreadPopupAction::viewAll); }, actions);
    m_viewAll->setLabelKey(QStringLiteral("notice.popup.viewAll"));
    m_viewAll->setPadding(QMargins(12, 8, 12, 8));
    actions->addAction(m_gotIt);
    actions->addAction(m_viewAll, Qt::AlignHCenter);
    if (count() > 1) {
        m_position = new PlainTextView;
        m_position->setStyle(kPositionStyle);
        m_position->setColorRole([](const AppPalette& palette) { return palette.textSecondary; });
        m_position->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        m_previous = new PagerArrow(
            NoticeIcons::chevronLeft, [this] { goTo(m_index - 1); }, nullptr);
        m_next = new PagerArrow(
            NoticeIcons::chevronRight, [this] { goTo(m_index + 1); }, nullptr);
        m_previous->setObjectName(QStringLiteral("NoticePagerPrevious"));
        m_next->setObjectName(QStringLiteral("NoticePagerNext"));
        row->setPager(m_position, m_previous, m_next);
        m_measuredHeading = new NoticeHeading(m_notices.value(0), this);
        m_measuredBody = new NoticeBodyPane(m_notices.value(0).content, this);
        m_measuredHeading->hide();
        m_measuredBody->hide();
    }
    setParts(m_header, m_body, true, actions);
    showCurrent();
}

NoticeHeading* UnreadPopup::heading() const {
    return m_header->heading();
}

QRectF UnreadPopup::dividerRect() const {
    return m_header->dividerRect().translated(m_header->pos());
}

void UnreadPopup::goTo(int index) {
    if (index < 0 || index >= count() || index == m_index) return;
    m_index = index;
    if (!m_viewed.contains(index)) m_viewed.append(index);
    showCurrent();
}

void UnreadPopup::showCurrent() {
    const Notice notice = m_notices.value(m_index);
    m_header->setNotice(notice);
    if (m_body->body()->html() != notice.content) {
        m_body->setHtml(notice.content);
        if (scrollArea()) scrollArea()->verticalScrollBar()->setValue(0);
    }
    if (m_position) {
        m_position->setText(QString::number(m_index + 1) + u'/' + QString::number(count()));
        arrowOf(m_previous)->setAvailable(hasPrevious());
        arrowOf(m_next)->setAvailable(hasNext());
    }
}

QList<Notice> UnreadPopup::viewedNotices() const {
    QList<Notice> shown;
    for (const int index : m_viewed) shown.append(m_notices.value(index));
    return shown;
}

void UnreadPopup::close(UnreadPopupAction action) {
    ModalLayer::closeEnclosing(this, encodeResult(action, m_viewed));
}

QVariant UnreadPopup::encodeResult(UnreadPopupAction action, const QList<int>& viewed) {
    QVariantList indices;
    for (const int index : viewed) indices.append(index);
    return QVariantMap{{QStringLiteral("action"), enumValueName(action)}, {QStringLiteral("viewed"), indices}};
}

UnreadPopupResult UnreadPopup::decodeResult(const QVariant& value, const QList<Notice>& notices) {
    const QVariantMap map = value.toMap();
    const std::optional<UnreadPopupAction> action =
        enumFromName<UnreadPopupAction>(map.value(QStringLiteral("action")).toString());
    if (!action) return {};
    UnreadPopupResult result{*action, {}};
    for (const QVariant& index : map.value(QStringLiteral("viewed")).toList()) {
        const int i = index.toInt();
        if (i >= 0 && i < notices.size()) result.notices.append(notices.at(i));
    }
    return result;
}

int UnreadPopup::noticeHeight(const NoticeHeading* heading, const NoticeBodyPane* body, int width) {
    const int inner = std::max(1, width - 2 * kNoticePanelPadding);
    // The frame gives the body the height it takes beside its bar as well.
    const int narrower = std::max(1, inner - AppScrollBar::kThickness);
    return heading->heightForWidth(inner) + std::max(body->heightForWidth(inner), body->heightForWidth(narrower));
}

int UnreadPopup::tallestNoticeHeight(int width) const {
    const int shown = noticeHeight(m_header->heading(), m_body, width);
    if (!m_measuredHeading) return shown;
    if (const auto known = m_tallestAt.constFind(width); known != m_tallestAt.cend()) return std::max(*known, shown);
    int tallest = shown;
    for (const Notice& notice : m_notices) {
        m_measuredHeading->setNotice(notice);
        m_measuredBody->setHtml(notice.content);
        tallest = std::max(tallest, noticeHeight(m_measuredHeading, m_measuredBody, width));
    }
    m_tallestAt.insert(width, tallest);
    return tallest;
}

int UnreadPopup::heightForWidth(int width) const {
    // The shown notice's frame, grown by what the tallest needs more: the
    // body takes the difference, the header and the actions keep their place.
    return ModalFrame::heightForWidth(width) + tallestNoticeHeight(width) -
           noticeHeight(m_header->heading(), m_body, width);
}

void UnreadPopup::changeEvent(QEvent* event) {
    // Another language or font lays every notice out anew.
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::FontChange) {
        m_tallestAt.clear();
        updateGeometry();
    }
    ModalFrame::changeEvent(event);
}

QCoro::Task<UnreadPopupResult> showUnreadPopup(QList<Notice> notices) {
    if (notices.isEmpty()) co_return UnreadPopupResult{};
    std::shared_ptr<ModalCompletion> completion = openNoticePanel(new UnreadPopup(notices), UnreadPopup::kMaxWidth,
                                                                  {UnreadPopup::kEnter, UnreadPopup::kEnterScale});
    if (!completion) co_return UnreadPopupResult{};
    QCoro::Task<std::optional<QVariant>> closed = awaitModal(completion);
    const std::optional<QVariant> value = co_await closed;
    if (!value) co_return UnreadPopupResult{};
    co_return UnreadPopup::decodeResult(*value, notices);
}

#include "moc_unread_popup.cpp"
