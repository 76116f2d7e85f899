/*
 * Stacks rows of equal height with thin dividers inside a scroll area and fixes its own height to
 * fit them. setRows() is the one way in: it replaces the rows, resizes the content and the box,
 * and positions the rows. The inner content widget reads the row list of the box directly, so both
 * see the same rows.
 */
#include "referral/ui/invite_list_box.h"

#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/app_scroll_area.h"

#include <QPainter>
#include <QScrollBar>
#include <QVBoxLayout>

#include <cmath>

// Places the rows one pitch apart and paints the dividers between them.
class InviteListBox::Content : public QWidget {
public:
    Content(Insets insets, InviteListBox& box) : m_insets(insets), m_box(box) {}

    // The huge limit stands for no limit, giving the full height: 3 rows make 3 * 64 + 2 * 0.8 =
    // 193.6, which sizeHint() rounds up to 194.
    qreal contentHeight() const { return heightFor(m_box.m_rows.size(), 1e9); }
    QSize sizeHint() const override { return QSize(320, static_cast<int>(std::ceil(contentHeight()))); }
    QSize minimumSizeHint() const override { return sizeHint(); }

    void place() {
        const qreal pitch = kRowHeight + kDivider;
        // Rounding each multiple of 64.8 separately keeps errors from adding up: rows start at 0,
        // 65, 130 and 194.
        for (qsizetype i = 0; i < m_box.m_rows.size(); ++i)
            m_box.m_rows[i]->setGeometry(0, static_cast<int>(std::round(i * pitch)), width(), kRowHeight);
    }

protected:
    void resizeEvent(QResizeEvent*) override { place(); }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor line = AppPalette::of(this).textSecondary;
        line.setAlphaF(0.18);
        const qreal pitch = kRowHeight + kDivider;
        // Starts at 1 so that no line is drawn above the first row; the first divider lies at 64.8
        // - 0.8 = 64.
        for (qsizetype i = 1; i < m_box.m_rows.size(); ++i) {
            const qreal top = i * pitch - kDivider;
            painter.fillRect(QRectF(m_insets.start, top, width() - m_insets.start - m_insets.end, kDivider), line);
        }
    }

private:
    Insets m_insets;
    InviteListBox& m_box;
};

InviteListBox::InviteListBox(qreal maxHeight, Insets dividerInsets, QWidget* parent)
    : QWidget(parent), m_maxHeight(maxHeight) {
    m_area = new AppScrollArea(this);
    m_content = new Content(dividerInsets, *this);
    m_area->setWidget(m_content);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_area);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

// With a limit of 268.8, 4 rows need 258.4 and fit, while 5 rows need 323.2 and are cut to 268.8.
qreal InviteListBox::heightFor(qsizetype rows, qreal maxHeight) {
    if (rows <= 0) return 0;
    return std::min(maxHeight, rows * qreal(kRowHeight) + (rows - 1) * kDivider);
}

void InviteListBox::setRows(const QList<QWidget*>& rows) {
    // The old rows are deleted at once, so none of them may be passed in again.
    qDeleteAll(m_rows);
    m_rows = rows;
    for (QWidget* row : m_rows) {
        row->setParent(m_content);
        // setParent() hides a widget, so each row has to be shown explicitly.
        row->show();
    }
    m_content->setMinimumHeight(static_cast<int>(std::ceil(m_content->contentHeight())));
    m_content->updateGeometry();
    setFixedHeight(static_cast<int>(std::ceil(boxHeight())));
    // Called directly because a resize event arrives only when the size changes, and new rows may
    // leave it the same.
    m_content->place();
    m_content->update();
}

bool InviteListBox::scrolls() const {
    return heightFor(m_rows.size(), 1e9) > m_maxHeight;
}

#include "moc_invite_list_box.cpp"
