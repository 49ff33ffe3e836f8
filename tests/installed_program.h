// installed_program.h: the built program copied into a folder of its own, as
// it is installed, with a browser beside it that this machine can run.
#pragma once

#include <string>

namespace quillmore::testing {

struct InstalledProgram {
  std::string dir;      // where the program and its settings file lie
  std::string program;  // the program's copy
  std::string browser;  // a script that starts the system's Chromium headless
};

// Copies the program into `dir` (made when missing) with the browser script.
// This machine runs as root without a display, so the browser needs headless
// mode and no sandbox.
InstalledProgram installProgram(const std::string& dir);

}  // namespace quillmore::testing
