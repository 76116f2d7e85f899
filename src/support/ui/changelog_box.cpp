/*
 * Shows a heading above a rounded box of changelog lines, placing everything by hand without a
 * layout. Heights are worked out from the inside: the inner widget adds up its lines, the box adds
 * its padding, and the whole adds the heading and the gap. Measuring, placing and painting repeat
 * the same sums, so a change to one of them has to be made in all three.
 */
#include "support/ui/changelog_box.h"

#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/plain_text_view.h"

#include <QPainter>

#include <algorithm>

namespace {
constexpr int kHeadingGap = 8;
constexpr int kPadding = 12;
constexpr qreal kRadius = 12;
const TextStyle kHeadingStyle{14, 600, 1.4, {}};
const TextStyle kLineStyle{14, 400, 1.5, {}};

// Lays the lines out one under the other, as one text with line breaks.
class ChangelogLines final : public QWidget {
public:
    // Keeps a pointer to the box's own list, which is still empty at this point and is filled
    // afterwards, so the list must stay where it is while this widget measures or places lines.
    explicit ChangelogLines(const QList<PlainTextView*>* lines) : m_lines(lines) {
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override {
        int h = 0;
        for (const PlainTextView* line : *m_lines) h += line->heightForWidth(width);
        return h;
    }
    QSize sizeHint() const override { return QSize(300, heightForWidth(300)); }

protected:
    void resizeEvent(QResizeEvent*) override {
        int y = 0;
        for (PlainTextView* line : *m_lines) {
            // The same measure as in heightForWidth, so the last line ends where the announced
            // height does.
            const int h = line->heightForWidth(width());
            line->setGeometry(0, y, width(), h);
            y += h;
        }
    }

private:
    const QList<PlainTextView*>* m_lines;
};
}  // namespace

ChangelogBox::ChangelogBox(const QList<ChangelogLine>& lines, QWidget* parent)
    : QWidget(parent), m_heading(new PlainTextView(QString(), kHeadingStyle, this)) {
    setObjectName(QStringLiteral("ChangelogBox"));
    m_heading->setTranslationKey(QStringLiteral("upgrade.changelog"));
    m_heading->setColorRole([](const AppPalette& palette) { return palette.textPrimary; });
    m_content = new ChangelogLines(&m_lines);
    m_content->setParent(this);
    for (const ChangelogLine& line : lines) {
        // Each view is a child of m_content, which deletes it; m_lines only points to it.
        auto* view = new PlainTextView(line.text, line.highlight ? kLineStyle.withWeight(700) : kLineStyle, m_content);
        if (line.highlight)
            view->setColorRole([](const AppPalette& palette) { return palette.brand; });
        else
            view->setColorRole([](const AppPalette& palette) { return palette.textSecondary; });
        m_lines.append(view);
    }
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

int ChangelogBox::linesHeight(int width) const {
    // At a width of 400 the lines wrap at 376. The floor of 1 keeps a box narrower than its
    // padding from measuring at zero or less.
    return m_content->heightForWidth(std::max(1, width - 2 * kPadding));
}

int ChangelogBox::boxHeightForWidth(int width) const {
    return linesHeight(width) + 2 * kPadding;
}

int ChangelogBox::heightForWidth(int width) const {
    // A heading of 20 and lines of 60 give 20 + 8 + (60 + 24) = 112.
    return m_heading->heightForWidth(width) + kHeadingGap + boxHeightForWidth(width);
}

QSize ChangelogBox::sizeHint() const {
    return QSize(400, heightForWidth(400));
}

void ChangelogBox::resizeEvent(QResizeEvent*) {
    const int headingH = m_heading->heightForWidth(width());
    m_heading->setGeometry(0, 0, width(), headingH);
    const int top = headingH + kHeadingGap;
    m_content->setGeometry(kPadding, top + kPadding, std::max(1, width() - 2 * kPadding),
                           std::max(0, boxHeightForWidth(width()) - 2 * kPadding));
}

void ChangelogBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(AppPalette::of(this).surfaceVariant);
    // The box starts where resizeEvent counts it from and takes its height from the lines, so a
    // widget taller than it needs leaves the rest unpainted.
    const int top = m_heading->heightForWidth(width()) + kHeadingGap;
    painter.drawRoundedRect(QRectF(0, top, width(), boxHeightForWidth(width())), kRadius, kRadius);
}

#include "moc_changelog_box.cpp"
