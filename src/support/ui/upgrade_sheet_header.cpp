/*
 * Lays out the sheet's head in one row and paints its icon and the tag's background. titleWidth()
 * gives the title what the icon, tag and close button leave over, and both heightForWidth() and
 * resizeEvent() rely on it, so the measured and the placed title agree. The tag's text is a child
 * widget, but its pill is painted here from the geometry that resizeEvent() gave that child.
 */
#include "support/ui/upgrade_sheet_header.h"

#include "core/app_translations.h"
#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/icon_badge_button.h"
#include "core/ui/kit/modal_layer.h"
#include "core/ui/kit/plain_text_view.h"
#include "support/ui/upgrade_icons.h"

#include <QPainter>

#include <algorithm>

namespace {
constexpr int kTitleRowGap = 12;
constexpr int kTagGap = 8;
constexpr int kTagPaddingX = 8;
constexpr int kTagPaddingY = 2;
constexpr qreal kIcon = 24;
const TextStyle kHeaderTitleStyle{18, 600, 1.35, {}};
const TextStyle kTagStyle{12, 600, 1.4, {}};
}  // namespace

UpgradeSheetHeader::UpgradeSheetHeader(bool forceTag, bool closable, QWidget* parent)
    : QWidget(parent), m_title(new PlainTextView(QString(), kHeaderTitleStyle, this)) {
    setObjectName(QStringLiteral("UpgradeSheetHeader"));
    m_title->setTranslationKey(QStringLiteral("upgrade.title"));
    m_title->setColorRole([](const AppPalette& palette) { return palette.textPrimary; });
    // The optional children double as flags: layout and painting test m_forceTag and m_close for
    // null instead of keeping the constructor's booleans.
    if (forceTag) {
        m_forceTag = new PlainTextView(QString(), kTagStyle, this);
        m_forceTag->setObjectName(QStringLiteral("UpgradeForceTag"));
        m_forceTag->setTranslationKey(QStringLiteral("upgrade.forceTag"));
        m_forceTag->setMaxLines(1);
        m_forceTag->setColorRole([](const AppPalette& palette) { return palette.error; });
    }
    if (closable) {
        m_close = new IconBadgeButton(
            AppIcons::close, [this] { ModalLayer::closeEnclosing(this); },
            [] { return appText(QStringLiteral("common.close")); }, this);
        m_close->setObjectName(QStringLiteral("UpgradeSheetClose"));
    }
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// At width 400 with neither tag nor close button the title gets 400 - 40 - 12 = 348; a tag text 40
// wide takes another 8 + 40 + 16, leaving 284. The floor of 40 keeps the width positive in a very
// narrow sheet.
int UpgradeSheetHeader::titleWidth(int width) const {
    int rest = width - kIconBox - kTitleRowGap;
    if (m_forceTag) rest -= kTagGap + m_forceTag->sizeHint().width() + 2 * kTagPaddingX;
    if (m_close) rest -= kTitleRowGap + IconBadgeButton::kDiameter;
    return std::max(40, rest);
}

// A one-line title lower than the icon box still yields the box's 40; a wrapped title can make the
// header taller.
int UpgradeSheetHeader::heightForWidth(int width) const {
    return std::max(kIconBox, m_title->heightForWidth(titleWidth(width)));
}

QSize UpgradeSheetHeader::sizeHint() const {
    return QSize(400, heightForWidth(400));
}

QSize UpgradeSheetHeader::minimumSizeHint() const {
    return QSize(kIconBox * 3, kIconBox);
}

QRectF UpgradeSheetHeader::tagBox() const {
    if (!m_forceTag) return {};
    // Grows the text's rectangle by the padding: a text at (100, 12) sized 40 x 16 gives a pill at
    // (92, 10) sized 56 x 20.
    return QRectF(m_forceTag->geometry()).adjusted(-kTagPaddingX, -kTagPaddingY, kTagPaddingX, kTagPaddingY);
}

void UpgradeSheetHeader::resizeEvent(QResizeEvent*) {
    const int h = height();
    const int titleW = titleWidth(width());
    const int titleH = m_title->heightForWidth(titleW);
    const int titleX = kIconBox + kTitleRowGap;
    // A title that wraps keeps its natural width, so the tag follows its last word.
    const int naturalW = std::min(titleW, m_title->sizeHint().width());
    m_title->setGeometry(titleX, (h - titleH) / 2, titleW, titleH);
    if (m_forceTag) {
        const QSize tag = m_forceTag->sizeHint();
        // The title widget spans all of titleW, so the tag is placed by the text's own width
        // instead. With titleX 52 and a text 120 wide, tagX is 52 + 120 + 8 + 8 = 188 and the pill
        // starts at 180, 8 past the text.
        const int tagX = titleX + naturalW + kTagGap + kTagPaddingX;
        m_forceTag->setGeometry(tagX, (h - tag.height()) / 2, tag.width(), tag.height());
    }
    if (m_close)
        m_close->setGeometry(width() - IconBadgeButton::kDiameter, (h - IconBadgeButton::kDiameter) / 2,
                             IconBadgeButton::kDiameter, IconBadgeButton::kDiameter);
}

void UpgradeSheetHeader::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const AppPalette palette = AppPalette::of(this);
    // Divides by 2.0 so that an odd height centres the box on a half pixel.
    const QRectF iconBox(0, (height() - kIconBox) / 2.0, kIconBox, kIconBox);
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette.brandTint);
    painter.drawRoundedRect(iconBox, 12, 12);
    AppIcons::paint(painter, iconBox, UpgradeIcons::systemUpdate, kIcon, palette.brand);
    if (m_forceTag) {
        painter.setBrush(withOpacity(palette.error, 0.12));
        // Qt paints children after their parent, so the tag's text ends up on top of this pill.
        const QRectF box = tagBox();
        painter.drawRoundedRect(box, box.height() / 2, box.height() / 2);
    }
}

#include "moc_upgrade_sheet_header.cpp"
