#pragma once

// Installs the boot's presenters of the interface kit: the one-button alert,
// the reset question and the system clipboard (see BootUi).
void installBootUi();

// Makes the boot show the legal consent dialog for its legal-consent step.
void installLegalConsentUi();
