#pragma once

#include "support/upgrade_info.h"

#include <QWidget>

class PlainTextView;

// "upgrade.changelog" over a box of its lines, as tall as they are (the
// sheet's body scrolls, not the box); a highlighted line is bold in the
// brand colour.
class ChangelogBox : public QWidget {
    Q_OBJECT

public:
    explicit ChangelogBox(const QList<ChangelogLine>& lines, QWidget* parent = nullptr);

    const QList<PlainTextView*>& lineViews() const { return m_lines; }
    // The box's height at `width`.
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
    QWidget* m_content;
    QList<PlainTextView*> m_lines;
};
