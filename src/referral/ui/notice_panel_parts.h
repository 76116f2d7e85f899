#pragma once

#include "core/ui/kit/modal_frame.h"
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

inline constexpr int kNoticeDividerGap = 14;

// The reading panels' header: what stands above the heading (the popup's
// tag and pager row) and a gap under it, the heading, and kNoticeDividerGap
// below it a thin divider in the brand tint across the header's width. It
// is the header of the panel's modal frame; the body follows the divider.
class NoticePanelHeader : public QWidget {
    Q_OBJECT

public:
    // `above` may be null; the header takes it over.
    explicit NoticePanelHeader(const Notice& notice, QWidget* above = nullptr, int aboveGap = 0,
                               QWidget* parent = nullptr);

    void setNotice(const Notice& notice);
    NoticeHeading* heading() const { return m_heading; }
    // The divider's line in header coordinates.
    QRectF dividerRect() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    int headingTop(int width) const;
    void placeParts();

    QWidget* m_above;
    int m_aboveGap;
    NoticeHeading* m_heading;
};

// The reading panels' body: a notice body with room above and below it, the
// scrolling body of the panel's modal frame, as tall as its content.
class NoticeBodyPane : public QWidget {
    Q_OBJECT

public:
    static constexpr int kPaddingY = 14;

    explicit NoticeBodyPane(const QString& html, QWidget* parent = nullptr);

    // Shows another notice's content.
    void setHtml(const QString& html);
    NoticeHtmlBody* body() const { return m_body; }

private:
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
std::shared_ptr<ModalCompletion> openNoticePanel(ModalFrame* panel, int maxWidth, NoticePanelMotion motion = {});

inline constexpr int kNoticePanelPadding = 24;
inline constexpr int kNoticeButtonGap = 16;

// The panels' modal frame spacing: kNoticePanelPadding around the parts
// (`bottom` under them), the body right under the header's divider and the
// action row kNoticeButtonGap below the body.
ModalFrame::Spacing noticePanelSpacing(int bottom);

inline constexpr qreal kNoticePanelMaxHeight = 0.78;
inline constexpr int kNoticePanelEdge = 20;
inline constexpr qreal kNoticePanelRadius = 20;
