#pragma once

#include <QStringList>

#if defined(VESK_APP_LIBRARY)
#define APP_EXPORT __attribute__((visibility("default")))
#else
#define APP_EXPORT
#endif

// The one entry point of App. The shell has created the application object
// and installed its native host; this runs the client until it quits and
// answers the exit code.
APP_EXPORT int appMain(const QStringList& arguments);
