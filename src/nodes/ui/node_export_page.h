#pragma once

#include "account/subscribe_url_info.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <optional>

class PlainTextView;
class PrimaryButton;
class UserRepository;

// The node export sheet's content: asks the service once for the
// subscription URL (not awaited, failures quiet), warns about it, and copies
// it once: the clipboard, then the sheet closes and a success toast shows.
// The copy button is the sheet's action row (given with the content).
class NodeExportPage : public QWidget {
    Q_OBJECT

public:
    // The repository is looked up in the registry when none is given.
    explicit NodeExportPage(UserRepository* repository = nullptr, QWidget* parent = nullptr);

    bool isLoading() const { return m_loading; }
    bool isCopied() const { return m_copied; }
    const std::optional<SubscribeUrlInfo>& info() const { return m_info; }
    PlainTextView* warningView() const { return m_warning; }
    PrimaryButton* copyButton() const { return m_button; }

    // The copy button's action.
    void copy();
    void onSubscriptionLoaded(std::optional<SubscribeUrlInfo> info);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    static QCoro::Task<> load(QPointer<NodeExportPage> page, UserRepository* repository);
    void rebuild();
    QString warningText() const;
    QRect warningBox(int width) const;

    bool m_loading = true;
    bool m_copied = false;
    std::optional<SubscribeUrlInfo> m_info;
    PlainTextView* m_description;
    PlainTextView* m_warning;
    PrimaryButton* m_button;
};
