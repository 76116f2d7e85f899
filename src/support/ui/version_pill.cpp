/*
 * Draws a rounded box with a label line above a version text, both child text views.
 * heightForWidth() and resizeEvent() add up the same paddings and gap, so the box fits its texts
 * as long as the two stay in step. Colours are passed as functions of the palette and not as fixed
 * values.
 */
#include "support/ui/version_pill.h"

#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/plain_text_view.h"

#include <QPainter>

#include <algorithm>

namespace {
constexpr int kPaddingX = 14;
constexpr int kPaddingY = 10;
constexpr int kGap = 2;
constexpr qreal kRadius = 12;
const TextStyle kLabelStyle{12, 400, 1.4, {}};
const TextStyle kVersionStyle{16, 600, 1.35, {}};
}  // namespace

VersionPill::VersionPill(const QString& labelKey, const QString& version, ColorRole color, ColorRole fill,
                         QWidget* parent)
    : QWidget(parent),
      m_label(new PlainTextView(QString(), kLabelStyle, this)),
      m_version(new PlainTextView(QStringLiteral("v") + version, kVersionStyle, this)),
      m_fill(std::move(fill)) {
    setObjectName(QStringLiteral("VersionPill"));
    m_label->setTranslationKey(labelKey);
    // The label is held to one line; the version has no such limit here, so its height is measured
    // for the given width.
    m_label->setMaxLines(1);
    m_label->setColorRole([](const AppPalette& palette) { return palette.textSecondary; });
    m_version->setColorRole(std::move(color));
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

QString VersionPill::versionText() const {
    // Includes the prefix: version "1.2.3" reads back as "v1.2.3".
    return m_version->text();
}

int VersionPill::heightForWidth(int width) const {
    // Width 184 leaves 184 - 28 = 156 for the texts; the floor of 1 covers a box narrower than its
    // padding.
    const int inner = std::max(1, width - 2 * kPaddingX);
    return 2 * kPaddingY + m_label->heightForWidth(inner) + kGap + m_version->heightForWidth(inner);
}

QSize VersionPill::sizeHint() const {
    // The wider of the two texts decides the preferred width.
    const int w = std::max(m_label->sizeHint().width(), m_version->sizeHint().width()) + 2 * kPaddingX;
    return QSize(w, heightForWidth(w));
}

void VersionPill::resizeEvent(QResizeEvent*) {
    const int inner = std::max(1, width() - 2 * kPaddingX);
    const int labelH = m_label->heightForWidth(inner);
    m_label->setGeometry(kPaddingX, kPaddingY, inner, labelH);
    m_version->setGeometry(kPaddingX, kPaddingY + labelH + kGap, inner, m_version->heightForWidth(inner));
}

void VersionPill::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // The role is called at paint time with the current palette, so it must hold a callable
    // function.
    painter.setBrush(m_fill(AppPalette::of(this)));
    painter.drawRoundedRect(QRectF(rect()), kRadius, kRadius);
}

#include "moc_version_pill.cpp"
