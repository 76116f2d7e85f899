#pragma once

#include <QWidget>

class IconBadgeButton;
class PlainTextView;

// The sheet's head: the update icon and "upgrade.title"; the pill
// "upgrade.forceTag" whenever the service forces the update (whether or not
// it applies here); and, only when the sheet may be closed, a close button.
class UpgradeSheetHeader : public QWidget {
    Q_OBJECT

public:
    static constexpr int kIconBox = 40;

    UpgradeSheetHeader(bool forceTag, bool closable, QWidget* parent = nullptr);

    PlainTextView* forceTag() const { return m_forceTag; }
    IconBadgeButton* closeButton() const { return m_close; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    int titleWidth(int width) const;
    QRectF tagBox() const;

    PlainTextView* m_title;
    PlainTextView* m_forceTag = nullptr;
    IconBadgeButton* m_close = nullptr;
};
