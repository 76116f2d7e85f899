/*
 * Shows a collapsible card with the TUN stack and MTU settings and writes the user's choices to
 * the settings controller. A tap on the header flips the expanded flag and starts an animation;
 * its value drives visibility, layout, the chevron and the height reported to the parent layout.
 * Values flow one way: the rows write to the controller, and its change signal leads to refresh(),
 * which fills the rows again. Measuring, layout and painting share the same height helpers and
 * have to stay in step.
 */
#include "connection/ui/advanced_tun_section.h"

#include "connection/ui/settings_icons.h"
#include "connection/ui/settings_rows.h"
#include "connection/vpn_settings_controller.h"
#include "core/app_translations.h"
#include "core/key_text.h"
#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/plain_text_layout.h"
#include "core/ui/paint/app_animation.h"

#include <QEvent>
#include <QPainter>

#include <cmath>

namespace {
// The limits for a typed MTU; the lower one is stricter than the 1 that TunSettings allows.
constexpr int kMinMtu = 1280;
constexpr int kMaxMtu = 65535;
constexpr qreal kChevron = 20;
const TextStyle kTitleStyle{14, 600, 1.4, {}};
const TextStyle kWarningStyle{12, 400, 1.4, {}};

// The section's tappable header; it paints the icon box, the two texts and
// the turning chevron.
class TunSectionHeader final : public TappableWidget {
public:
    explicit TunSectionHeader(AdvancedTunSection* section) : TappableWidget(section), m_section(section) {}

    // Wraps both texts at the width paintEvent uses, with the same gap of 2 between them; if the
    // two methods drift apart, long translations get cut off. The result is never below 56.
    int heightFor(int width) const {
        const qreal box = textWidth(width);
        PlainTextLayout title(text("vpn_settings.advanced.section"), kTitleStyle);
        PlainTextLayout warning(text("vpn_settings.advanced.warning"), kWarningStyle);
        const qreal content = title.layout(box).height() + 2 + warning.layout(box).height();
        return std::max(56, static_cast<int>(std::ceil(content)) + 2 * SettingsRow::kPaddingY);
    }

protected:
    // Uses the card's own corner radius, so the tap area follows the drawn frame.
    QPainterPath tapShape() const override {
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), AdvancedTunSection::kRadius, AdvancedTunSection::kRadius);
        return path;
    }
    void paintEvent(QPaintEvent*) override {
        const AppPalette palette = AppPalette::of(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        paintInk(painter, palette.textPrimary);
        const QRectF iconBox(SettingsRow::kPaddingX, (height() - SettingsRow::kIconBox) / 2.0, SettingsRow::kIconBox,
                             SettingsRow::kIconBox);
        painter.setPen(Qt::NoPen);
        painter.setBrush(withOpacity(palette.brand, 0.1));
        painter.drawRoundedRect(iconBox, SettingsRow::kIconBoxRadius, SettingsRow::kIconBoxRadius);
        AppIcons::paint(painter, iconBox, SettingsIcons::tune, SettingsRow::kIconSize, palette.brand);

        const qreal box = textWidth(width());
        PlainTextLayout title(text("vpn_settings.advanced.section"), kTitleStyle.withColor(palette.textPrimary));
        PlainTextLayout warning(text("vpn_settings.advanced.warning"), kWarningStyle.withColor(palette.amber));
        const qreal titleHeight = title.layout(box).height();
        const qreal total = titleHeight + 2 + warning.layout(box).height();
        const qreal left = SettingsRow::kPaddingX + SettingsRow::kIconBox + SettingsRow::kGap;
        const qreal top = (height() - total) / 2;
        title.paint(painter, QPointF(left, top));
        warning.paint(painter, QPointF(left, top + titleHeight + 2));

        const QRectF chevron(width() - SettingsRow::kPaddingX - kChevron, (height() - kChevron) / 2, kChevron,
                             kChevron);
        // Moving the origin to the chevron's centre and back makes it turn in place. The transform
        // stays on the painter, so this has to remain the last thing drawn.
        painter.translate(chevron.center());
        painter.rotate(m_section->chevronTurn());
        painter.translate(-chevron.center());
        AppIcons::paint(painter, chevron, AppIcons::expandMore, kChevron, palette.textSecondary);
    }

private:
    // What is left between the icon and the chevron, with a gap beside each. The floor of 1 keeps
    // the layout width positive while the widget is still very narrow.
    static qreal textWidth(int width) {
        return std::max<qreal>(1, width - 2 * SettingsRow::kPaddingX - SettingsRow::kIconBox - SettingsRow::kGap -
                                      kChevron - SettingsRow::kGap);
    }

    AdvancedTunSection* m_section;
};

QString mtuShown(const TunSettings& tun) {
    return tun.mtu ? QString::number(*tun.mtu) : text("vpn_settings.advanced.mtu.default");
}
}  // namespace

// Returns false only for input it refuses, and stores nothing then. Blank text clears the setting
// and " 1400 " stores 1400, while "1279", "65536" and "abc" are refused. `settings` is held by
// reference across the await, so the controller has to outlive the save.
QCoro::Task<bool> saveTunMtuText(VpnSettingsController& settings, QString input) {
    const QString trimmed = input.trimmed();
    if (trimmed.isEmpty()) {
        QCoro::Task<> clearing = settings.setTunMtu(std::nullopt);
        co_await clearing;
        co_return true;
    }
    bool ok = false;
    const int mtu = trimmed.toInt(&ok);
    // `ok` is also false for numbers too large for an int, so these never reach the range test as
    // a wrong value.
    if (!ok || mtu < kMinMtu || mtu > kMaxMtu) co_return false;
    QCoro::Task<> storing = settings.setTunMtu(mtu);
    co_await storing;
    co_return true;
}

AdvancedTunSection::AdvancedTunSection(VpnSettingsController& settings, QWidget* parent)
    : QWidget(parent),
      m_settings(settings),
      m_animation(new AppAnimation(kToggleDuration, QEasingCurve(QEasingCurve::Linear), this)),
      m_header(new TunSectionHeader(this)),
      m_content(new QWidget(this)) {
    m_header->setOnTap([this] { toggle(); });
    const QList<SettingsChoiceOption> stacks{
        {QStringLiteral("mixed"), QStringLiteral("vpn_settings.advanced.stack.mixed"), std::nullopt},
        {QStringLiteral("gvisor"), QStringLiteral("vpn_settings.advanced.stack.gvisor"), std::nullopt},
        {QStringLiteral("system"), QStringLiteral("vpn_settings.advanced.stack.system"), std::nullopt},
    };
    // The row callbacks capture the controller rather than this widget, so a save still pending
    // when the section is destroyed doesn't reach into it.
    VpnSettingsController* model = &m_settings;
    m_stack = new SettingsChoiceRow(
        SettingsIcons::widgets, text("vpn_settings.advanced.stack"), text("vpn_settings.advanced.stack.desc"),
        QString(), stacks,
        [model](QVariant value) -> QCoro::Task<> {
            const QString stack = value.toString();
            // "mixed" is the core's default: stored as no choice.
            return model->setTunStack(stack == u"mixed" ? std::nullopt : std::optional<QString>(stack));
        },
        {}, m_content);
    m_mtu = new SettingsValueRow(SettingsIcons::lan, text("vpn_settings.advanced.mtu"),
                                 text("vpn_settings.advanced.mtu.desc"), QString(), {}, m_content);
    m_content->setVisible(false);
    connect(m_animation, &AppAnimation::valueChanged, this, [this] {
        // While collapsing, the content stays visible until the value is back at 0, so the rows
        // slide away instead of vanishing at the tap.
        m_content->setVisible(m_animation->value() > 0);
        layoutChildren();
        // The height depends on the animation value, so the parent layout has to be told at each
        // step or the card would keep its old size.
        updateGeometry();
        m_header->update();
    });
    connect(&m_settings, &VpnSettingsController::tunSettingsChanged, this, [this] { refresh(); });
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // Comes last because it needs both rows; it gives them their first values and the MTU row its
    // editor.
    refresh();
}

// Runs for changed settings and for a changed language, which is why it sets the titles again
// along with the values. No stored stack is shown as "mixed", the counterpart of storing "mixed"
// as no choice.
void AdvancedTunSection::refresh() {
    const TunSettings tun = m_settings.tunSettings();
    m_stack->setTitle(text("vpn_settings.advanced.stack"));
    m_stack->setSubtitle(text("vpn_settings.advanced.stack.desc"));
    m_stack->setCurrent(tun.stack.value_or(QStringLiteral("mixed")));
    m_mtu->setTitle(text("vpn_settings.advanced.mtu"));
    m_mtu->setSubtitle(text("vpn_settings.advanced.mtu.desc"));
    m_mtu->setShownValue(mtuShown(tun));
    VpnSettingsController* model = &m_settings;
    // The editor is rebuilt each time so that it opens with the current MTU. Without one it starts
    // empty with the default as a hint, and saving it unchanged keeps the default.
    m_mtu->setEditor(SettingsValueRow::Editor{
        .initialText = tun.mtu ? QString::number(*tun.mtu) : QString(),
        .hint = text("vpn_settings.advanced.mtu.default"),
        .invalidMessageKey = QStringLiteral("vpn_settings.advanced.mtu.invalid"),
        .onSave = [model](QString value) { return saveTunMtuText(*model, std::move(value)); },
    });
    layoutChildren();
    update();
}

// The flag changes at once and the animation follows, so a tap in mid-motion reverses the
// direction. Repeating the current state starts nothing.
void AdvancedTunSection::setExpanded(bool expanded) {
    if (expanded == m_expanded) return;
    m_expanded = expanded;
    m_animation->animateTo(expanded ? 1 : 0);
}

// The eased share of the content that shows, from 0 when collapsed to 1 when expanded. Layout and
// reported height both use it, so they agree at every step.
double AdvancedTunSection::reveal() const {
    static const QEasingCurve curve = easeInOutCurve();
    return curve.valueForProgress(m_animation->value());
}

int AdvancedTunSection::headerHeight(int width) const {
    // The cast relies on the constructor, which creates m_header as a TunSectionHeader.
    return static_cast<TunSectionHeader*>(m_header)->heightFor(width);
}

// The full height, whatever the animation does: each row has a 1-pixel divider above it. Rows of
// 60 and 70 give 1 + 60 + 1 + 70 = 132, of which a reveal of 0.5 shows 66.
int AdvancedTunSection::contentHeight(int width) const {
    return 1 + m_stack->heightForWidth(width) + 1 + m_mtu->heightForWidth(width);
}

int AdvancedTunSection::heightForWidth(int width) const {
    return headerHeight(width) + static_cast<int>(std::round(contentHeight(width) * reveal()));
}

QSize AdvancedTunSection::sizeHint() const {
    return QSize(360, heightForWidth(360));
}

void AdvancedTunSection::resizeEvent(QResizeEvent*) {
    layoutChildren();
}

void AdvancedTunSection::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) refresh();
    QWidget::changeEvent(event);
}

void AdvancedTunSection::layoutChildren() {
    const int header = headerHeight(width());
    m_header->setGeometry(0, 0, width(), header);
    const int full = contentHeight(width());
    // Only the container shrinks; the rows below keep their full height and are clipped by it, so
    // they are uncovered without being squeezed.
    m_content->setGeometry(0, header, width(), static_cast<int>(std::round(full * reveal())));
    const int stack = m_stack->heightForWidth(width());
    m_stack->setGeometry(0, 1, width(), stack);
    m_mtu->setGeometry(0, 1 + stack + 1, width(), m_mtu->heightForWidth(width()));
    update();
}

void AdvancedTunSection::paintEvent(QPaintEvent*) {
    const AppPalette palette = AppPalette::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(palette.brandTint, 1));
    painter.setBrush(palette.surface);
    // The inset of half a pixel centres the 1-pixel outline on whole pixels and keeps it inside
    // the widget.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);
    if (!m_content->isVisible()) return;
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette.brandTint);
    const int top = m_content->geometry().top();
    painter.drawRect(QRectF(0, top, width(), 1));
    // The dividers are painted by the section and show through the gaps that layoutChildren leaves
    // in the container. With the content at 60 and a first row of 60, the MTU row starts at 62
    // inside it, so the line falls at 60 + 62 - 1 = 121.
    const int between = top + m_mtu->geometry().top() - 1;
    // Skips the line until the reveal has reached it; otherwise it would be drawn below the
    // content during the animation.
    if (between < m_content->geometry().bottom())
        painter.drawRect(QRectF(SettingsGroup::kDividerStart, between,
                                width() - SettingsGroup::kDividerStart - SettingsGroup::kDividerEnd, 1));
}

#include "moc_advanced_tun_section.cpp"
