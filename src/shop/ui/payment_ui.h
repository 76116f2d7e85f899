#pragma once

// Installs the shop's payment presenters (PaymentUi): the shared confirm
// dialog with the question's own button labels, and the purchase success dialog.
void installPaymentUi();
