#pragma once

#include "core/ui/kit/app_scroll_area.h"
#include "referral/notice.h"

#include <QWidget>

#include <chrono>
#include <memory>

class ModalCompletion;
class NoticeHtmlBody;
class PlainTextView;

// The reading panels' heading: the notice's title (20, weight 600, line
// height 1.3, as many lines as it needs) and, 4 below it when created_at is
// above 0, its local date "yyyy-MM-dd" (12, the secondary colour at 70 %).
class NoticeHeading : public QWidget {
    Q_OBJECT

public:
    static constexpr int kDateGap = 4;

    explicit NoticeHeading(const Notice& notice, QWidget* parent = nullptr);

    void setNotice(const Notice& notice);
    PlainTextView* titleView() const { return m_title; }
    // nullptr while the notice has no date.
    PlainTextView* dateView() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    PlainTextView* m_title;
    PlainTextView* m_date;
};

// The reading panels' body: a notice body, padded, in a scroll view with the
// kit's bar on the same scroll controller. It asks for the height of its
// content and takes what the panel leaves it.
class NoticeBodyScroll : public AppScrollArea {
    Q_OBJECT

public:
    static constexpr int kPaddingY = 14;

    explicit NoticeBodyScroll(const QString& html, QWidget* parent = nullptr);

    // Shows another notice's content from the top.
    void setHtml(const QString& html);
    NoticeHtmlBody* body() const { return m_body; }
    // The height of the padded content at `width`.
    int contentHeightForWidth(int width) const;

private:
    QWidget* m_padding;
    NoticeHtmlBody* m_body = nullptr;
};

struct NoticePanelMotion {
    std::chrono::milliseconds enter{150};
    qreal enterScale = 1;
};

// Shows `panel` as a dialog over the root overlay, at most `maxWidth` wide
// and 78 % of the window's height, 20 from the window's edges, on the
// standard barrier (a tap on it closes the dialog with none); nullptr (and
// the panel deleted) without a window.
std::shared_ptr<ModalCompletion> openNoticePanel(QWidget* panel, int maxWidth, NoticePanelMotion motion = {});

// The panels' frame: the surface colour with corners of radius 20, and a
// thin divider line in the brand tint across `divider`.
void paintNoticePanel(QWidget* panel, const QRectF& divider);

inline constexpr qreal kNoticePanelMaxHeight = 0.78;
inline constexpr int kNoticePanelEdge = 20;
inline constexpr qreal kNoticePanelRadius = 20;
