#pragma once

#include <QWidget>

class PlainTextView;

// A box in the error colour with the error icon and the translation of a
// message key.
class DownloadErrorView : public QWidget {
    Q_OBJECT

public:
    explicit DownloadErrorView(QWidget* parent = nullptr);

    void setMessageKey(const QString& key);
    QString messageText() const;

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    PlainTextView* m_message;
};
