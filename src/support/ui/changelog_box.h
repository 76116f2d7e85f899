#pragma once

#include "support/upgrade_info.h"

#include <QWidget>

class AppScrollArea;
class PlainTextView;

// "upgrade.changelog" over a box at most kMaxBoxHeight high whose lines
// scroll; a highlighted line is bold in the brand colour.
class ChangelogBox : public QWidget {
    Q_OBJECT

public:
    static constexpr int kMaxBoxHeight = 200;

    explicit ChangelogBox(const QList<ChangelogLine>& lines, QWidget* parent = nullptr);

    const QList<PlainTextView*>& lineViews() const { return m_lines; }
    AppScrollArea* scrollArea() const { return m_scroll; }
    // The box's height at `width` (at most kMaxBoxHeight).
    int boxHeightForWidth(int width) const;

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    int linesHeight(int width) const;

    PlainTextView* m_heading;
    AppScrollArea* m_scroll;
    QWidget* m_content;
    QList<PlainTextView*> m_lines;
};
