#pragma once

#include "core/ui/paint/box_shadow.h"

#include <QMargins>
#include <QPointer>
#include <QWidget>

class AppScrollArea;

// The frame of every sheet and dialog: a header, a body that scrolls when it
// is taller than the room left, and an action row pinned under the body. The
// modal layer caps the frame's height (the window less its margins); the
// body gives up the height, the header and the action row stay whole in
// view. A grid or list in the body scrolls with the body; a body that scrolls
// by itself (a long list of its own) is placed without a scroll area.
class ModalFrame : public QWidget {
    Q_OBJECT

public:
    struct Spacing {
        // Around the parts; the frame adds its bottom inset to the bottom.
        QMargins padding;
        // Between the header and the body.
        int headerGap = 8;
        // Above the action row.
        int actionsGap = 12;
        // The header spans the frame's whole width and pads itself.
        bool headerFullWidth = false;
    };

    ModalFrame(Spacing spacing, CornerRadii radii, QWidget* parent = nullptr);

    // Sets the parts, each of which may be null; the frame takes them over.
    // `actions` may lie in the body's layout: the frame takes it out of it.
    void setParts(QWidget* header, QWidget* body, bool scrollable, QWidget* actions);

    QWidget* header() const { return m_header; }
    QWidget* body() const { return m_body; }
    // The action row kept under the body, or nullptr.
    QWidget* actions() const { return m_actions; }
    // The scroll area around the body, or nullptr.
    AppScrollArea* scrollArea() const { return m_scroll; }
    bool isScrollable() const { return m_scroll != nullptr; }
    const Spacing& spacing() const { return m_spacing; }

    // The frame `widget` lies in (or is), or nullptr.
    static ModalFrame* enclosing(const QWidget* widget);

    // The width the frame asks for when nothing limits it.
    void setPreferredWidth(int width);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    // Room kept under the padding (a sheet's bottom safe area).
    virtual int bottomInset() const { return 0; }
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int innerWidth(int width) const;
    int headerHeight(int width) const;
    int bodyHeight(int width) const;
    int actionsHeight(int width) const;
    void layoutParts();
    // The frame's height changed: the layer places it again.
    void followContent();

    Spacing m_spacing;
    CornerRadii m_radii;
    int m_preferredWidth = 480;
    QPointer<QWidget> m_header;
    QPointer<QWidget> m_body;
    QPointer<QWidget> m_actions;
    AppScrollArea* m_scroll = nullptr;
};
