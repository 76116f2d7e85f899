#pragma once

#include <QWidget>

#include <functional>
#include <optional>

class PlainTextView;
class SecondaryButton;

// What a page shows when its first load failed: an error icon, the message
// (the translation of "error.load_failed" when none is given) and a retry
// button that runs the action on every press.
class LoadErrorView : public QWidget {
    Q_OBJECT

public:
    LoadErrorView(std::optional<QString> message, std::function<void()> onRetry, QWidget* parent = nullptr);

    PlainTextView* messageView() const { return m_message; }
    SecondaryButton* retryButton() const { return m_retry; }

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    int contentHeight(int width) const;

    PlainTextView* m_message;
    SecondaryButton* m_retry;
};
