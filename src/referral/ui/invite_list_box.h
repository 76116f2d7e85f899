#pragma once

#include <QList>
#include <QWidget>

class AppScrollArea;

// The box of an invite list: rows of one height separated by thin
// dividers (0.8, inset at both ends), as tall as its rows up to a limit;
// a longer list scrolls inside the box. Both invite lists use it.
class InviteListBox : public QWidget {
    Q_OBJECT

public:
    static constexpr int kRowHeight = 64;
    static constexpr qreal kDivider = 0.8;

    struct Insets {
        qreal start = 0;
        qreal end = 0;
    };

    InviteListBox(qreal maxHeight, Insets dividerInsets, QWidget* parent = nullptr);

    // n rows and n - 1 dividers, at most the limit.
    static qreal heightFor(qsizetype rows, qreal maxHeight);

    // Replaces the rows (the box takes them over).
    void setRows(const QList<QWidget*>& rows);
    const QList<QWidget*>& rows() const { return m_rows; }
    qreal boxHeight() const { return heightFor(m_rows.size(), m_maxHeight); }
    // The rows are cut by the limit, so the box scrolls.
    bool scrolls() const;
    AppScrollArea* scrollArea() const { return m_area; }

private:
    class Content;

    qreal m_maxHeight;
    AppScrollArea* m_area;
    Content* m_content;
    QList<QWidget*> m_rows;
};
