#pragma once

#include <QString>
#include <QWidget>

class PlainTextView;

// The page of a tab whose screen is not built yet: it names the tab (its
// label key, translated), so every tab shows a page of its own.
class TabPlaceholderPage : public QWidget {
    Q_OBJECT

public:
    explicit TabPlaceholderPage(const QString& labelKey, QWidget* parent = nullptr);

    PlainTextView* titleView() const { return m_title; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    PlainTextView* m_title;
};
