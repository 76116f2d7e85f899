#pragma once

#include <QWidget>

#include <functional>

class NoticeTextDocument;
class PlainTextView;

// A notice's HTML content, read-only: a safe subset of HTML laid out by a
// NoticeTextDocument (nothing is ever loaded, no script runs) under the
// notice styles in the palette's colours, as tall as its content at its
// width. A body of only white space shows "common.empty". A tapped link
// goes to the link handler (openNoticeLink unless another is given); the
// bar beside a block quote is painted here.
class NoticeHtmlBody : public QWidget {
    Q_OBJECT

public:
    using LinkHandler = std::function<void(const QString& address)>;

    static constexpr qreal kFontSize = 14;
    static constexpr qreal kQuoteIndent = 14;
    static constexpr qreal kQuoteBar = 3;

    explicit NoticeHtmlBody(QString html, QWidget* parent = nullptr);
    ~NoticeHtmlBody() override;

    QString html() const { return m_html; }
    // The content is white space only: the "common.empty" text shows.
    bool showsEmptyText() const { return m_empty != nullptr; }
    PlainTextView* emptyText() const { return m_empty; }
    // The laid-out document; nullptr while the empty text shows.
    NoticeTextDocument* document() const { return m_document; }
    void setLinkHandler(LinkHandler handler) { m_linkHandler = std::move(handler); }
    // The link under `point` (widget coordinates), empty when none.
    QString anchorAt(const QPointF& point) const;
    // Where the first link to `address` is drawn; empty when there is none.
    QRectF anchorRect(const QString& address) const;
    // The style sheet the document is laid out with, in this palette.
    QString styleSheetText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

signals:
    void linkActivated(const QString& address);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void rebuild();
    void layoutTo(int width) const;
    void paintQuoteBars(QPainter& painter) const;

    QString m_html;
    NoticeTextDocument* m_document = nullptr;
    PlainTextView* m_empty = nullptr;
    LinkHandler m_linkHandler;
    QString m_pressedAnchor;
};
