#pragma once

// Installs the event poller's presenter of the interface kit: the signed-out
// and banned alerts as the shared one-button alert (see EventUi).
void installEventUi();
