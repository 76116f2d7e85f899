#pragma once

#include <QCoro/QCoroTask>
#include <QString>

class QWidget;

// The question before a deep link's invite code is bound to the account:
// the message, and 16 below it the code centred in large bold type.
QWidget* inviteBindConfirmationBody(const QString& code);
// Asks over the current screen; true when confirmed.
QCoro::Task<bool> confirmInviteBind(QString code);

// Puts the question where the deep-link service asks it (DeepLinkUi).
void installDeepLinkUi();
