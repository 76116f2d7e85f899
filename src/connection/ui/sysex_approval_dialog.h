#pragma once

#include "connection/connection_enums.h"
#include "core/ui/kit/modal_frame.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <optional>

class ActionColumn;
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
class SysexApprovalDialog : public ModalFrame {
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

private:
    enum class Primary { none, activate, openSettings, openApplications, close };
    enum class Link { none, cancel, close };

    void follow();
    void finish(SysexGateOutcome outcome);
    void onPrimary();

    QPointer<SystemExtensionService> m_service;
    PlainTextView* m_title;
    PlainTextView* m_body;
    ProgressRing* m_ring;
    QWidget* m_bodyBox = nullptr;
    ActionColumn* m_actions = nullptr;
    PrimaryButton* m_primary = nullptr;
    LinkButton* m_link = nullptr;
    Primary m_primaryAction = Primary::none;
    Link m_linkAction = Link::none;
    bool m_finished = false;
};

// Shows the dialog over the app's root overlay (a tap beside it does not
// close it) and answers its outcome; none without a window or when it went
// away without one.
QCoro::Task<std::optional<SysexGateOutcome>> showSysexApprovalDialog(SystemExtensionService& service);
