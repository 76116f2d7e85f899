#pragma once

#include <QWidget>

// Centres its child at the top of the available space, at most `maxWidth`
// wide, with horizontal padding (16 unless given). It places the child again
// whenever it is shown, for a child that changed its height while hidden.
class CenteredMaxWidth : public QWidget {
    Q_OBJECT

public:
    CenteredMaxWidth(QWidget* child, int maxWidth, QWidget* parent = nullptr, int horizontalPadding = 16);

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
