#pragma once

// Installs the boot's presenters of the interface kit: the one-button alert,
// the reset question and the system clipboard (see BootUi).
void installBootUi();
