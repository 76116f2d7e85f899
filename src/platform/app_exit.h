#pragma once

#include <functional>

// Ends the client process with an exit code once the event loop gets the
// word (the upgrade hands over to the installer this way). Tests put a
// recorder in its place.
namespace AppExit {

using Handler = std::function<void(int code)>;

void exit(int code);

// Replaces the real exit; an empty handler puts it back.
void setHandler(Handler handler);

}  // namespace AppExit
