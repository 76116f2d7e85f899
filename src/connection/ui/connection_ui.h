#pragma once

// Installs the connection's presenters (ConnectionUi): the shared question
// dialog, the system-extension approval dialog, the desktop's URL launcher
// and the screen check of the root overlay.
void installConnectionUi();
