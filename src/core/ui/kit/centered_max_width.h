#pragma once

#include <QWidget>

// Centres its child at the top of the available space, at most `maxWidth`
// wide, with horizontal padding (16 unless given). It places the child again
// whenever it is shown, for a child that changed its height while hidden.
class CenteredMaxWidth : public QWidget {
    Q_OBJECT

public:
    CenteredMaxWidth(QWidget* child, int maxWidth, QWidget* parent = nullptr, int horizontalPadding = 16);

    // How far inside its padding the child lies at `width`: half of the room
    // left beyond `maxWidth`, else 0. A page's header moves in by as much on
    // both sides, so that its title and buttons stand over the centred
    // content as they do in a narrow window.
    static int centringInset(int width, int maxWidth, int horizontalPadding = 16);

    QWidget* child() const { return m_child; }
    int maxWidth() const { return m_maxWidth; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool event(QEvent* event) override;

private:
    void placeChild();
    int childWidth(int width) const;
    int childHeight(int width) const;

    QWidget* m_child;
    int m_maxWidth;
    int m_padding;
};
