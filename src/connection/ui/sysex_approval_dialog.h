#pragma once

#include "connection/connection_enums.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <optional>

class LinkButton;
class PlainTextView;
class PrimaryButton;
class ProgressRing;
class SystemExtensionService;

// The walk through the system extension's set-up before a TUN connect: its
// title, body and buttons follow the service's state and failure kind live
// (introduction and install, installing, waiting for approval with the
// settings pane, restart needed, the failures), and it closes itself with
// proceed once the extension is installed. Every other way out is abort.
class SysexApprovalDialog : public QWidget {
    Q_OBJECT

public:
    static constexpr int kMaxWidth = 360;

    explicit SysexApprovalDialog(SystemExtensionService& service, QWidget* parent = nullptr);

    QString titleText() const;
    // The body text (beside the spinner while installing).
    QString bodyText() const;
    bool showsProgress() const;
    // nullptr while the state has no such button.
    PrimaryButton* primaryButton() const;
    LinkButton* linkButton() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    enum class Primary { none, activate, openSettings, openApplications, close };
    enum class Link { none, cancel, close };

    void follow();
    void finish(SysexGateOutcome outcome);
    void onPrimary();
    void layoutChildren();
    int bodyHeight(int width) const;

    QPointer<SystemExtensionService> m_service;
    PlainTextView* m_title;
    PlainTextView* m_body;
    ProgressRing* m_ring;
    PrimaryButton* m_primary;
    LinkButton* m_link;
    Primary m_primaryAction = Primary::none;
    Link m_linkAction = Link::none;
    bool m_finished = false;
};

// Shows the dialog over the app's root overlay (a tap beside it does not
// close it) and answers its outcome; none without a window or when it went
// away without one.
QCoro::Task<std::optional<SysexGateOutcome>> showSysexApprovalDialog(SystemExtensionService& service);
