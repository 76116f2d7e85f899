#pragma once

#include <QString>

// "<version>+<build number> <distribution channel id>" of the running app;
// "-" when the package information cannot be read.
QString describeAppBuild();
