#pragma once

#include <QString>
#include <QWidget>

#include <functional>

class AppAnimation;
class PlainTextView;
class TappableWidget;

// One entry of a help list: a tappable header (help icon, translated title,
// a chevron that turns half a turn) over a translated body that is revealed
// vertically, and a 1 px divider below both. The caller keeps the expanded
// flag and toggles it in on tap; setExpanded() animates the change (260 ms,
// ease in and out).
class ExpandableHelpItem : public QWidget {
    Q_OBJECT

public:
    static constexpr int kBodyIndent = 30;

    ExpandableHelpItem(QString titleKey, QString bodyKey, bool expanded, std::function<void()> onTap,
                       QWidget* parent = nullptr);

    bool isExpanded() const { return m_expanded; }
    // A rebuild with the flag: the same flag starts nothing.
    void setExpanded(bool expanded);
    AppAnimation* animation() const { return m_animation; }
    // The eased reveal (0 collapsed … 1 expanded).
    double reveal() const;
    // The chevron's turn in degrees.
    qreal chevronTurn() const { return reveal() * 180; }
    // The body's shown height now.
    int bodyHeight() const;

    TappableWidget* header() const { return m_header; }
    PlainTextView* titleView() const { return m_title; }
    PlainTextView* bodyView() const { return m_body; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    int headerHeight(int width) const;
    int bodyFullHeight(int width) const;
    void layoutChildren();

    bool m_expanded;
    AppAnimation* m_animation;
    TappableWidget* m_header;
    PlainTextView* m_title;
    QWidget* m_bodyClip;
    PlainTextView* m_body;
};
