#pragma once

// Programs and folders of this build that the tests use. The paths live in
// one generated source file rather than in compile flags, so every other
// unit compiles with the same flags in any clone of the repository and the
// compiler cache serves them.
#include <QString>

namespace buildpaths {

QString screenshotDir();
QString storageWriter();
QString helper();
QString networksetup();
QString codesign();
QString testClient();
QString shellClient();
// The shell executable (veskvpn).
QString shell();

}  // namespace buildpaths
