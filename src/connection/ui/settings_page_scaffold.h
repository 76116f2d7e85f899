#pragma once

#include <QWidget>

class IconBadgeButton;
class PlainTextView;

// The frame of the VPN settings pages: a 56 px header with a back button
// (shown while the router can go back), the page title and the page's
// actions at its end, and the body filling the rest on the background. The
// header lines up with the body's content column when the page gives it.
class SettingsPageScaffold : public QWidget {
    Q_OBJECT

public:
    static constexpr int kHeaderHeight = 56;
    static constexpr int kSidePadding = 8;
    static constexpr int kActionGap = 4;

    explicit SettingsPageScaffold(QWidget* body, QWidget* parent = nullptr);

    // The title as the translation of `key`, kept current across languages.
    void setTitleKey(const QString& key);
    QString title() const;
    // Shows `title` in the title's place instead of a text (the scaffold
    // takes it over); it gets the title's width and its own height.
    void setTitleWidget(QWidget* title);
    // Puts `action` at the header's end, after the ones added before; a
    // hidden action leaves no gap.
    void addAction(QWidget* action);
    // The body centres its content at most `maxWidth` wide inside
    // `horizontalPadding` (as CenteredMaxWidth does): in a wider window the
    // header moves in with it, so its back button, title and actions stand
    // over the content.
    void setContentColumn(int maxWidth, int horizontalPadding = 16);
    QWidget* body() const { return m_body; }
    IconBadgeButton* backButton() const { return m_back; }

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void layoutChildren();
    static void goBack();

    IconBadgeButton* m_back;
    PlainTextView* m_title;
    QWidget* m_titleWidget = nullptr;
    QList<QWidget*> m_actions;
    QWidget* m_body;
    int m_columnWidth = 0;
    int m_columnPadding = 16;
};
