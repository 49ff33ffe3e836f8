// run_program.h: running a tool (isql-fb, unzip, curl, sha256sum...) from a
// test and taking what it printed.
#pragma once

#include <string>
#include <vector>

#include "child_process.h"

namespace quillmore::testing {

// Everything the process writes until its output ends.
std::string readAll(ChildProcess& process);

struct RunOutput {
  int code = -1;       // -1 when it could not be started (output says why)
  std::string output;  // standard output and error together
};
RunOutput runProgram(const std::string& program, const std::vector<std::string>& args);

// The SHA-256 of a file, as sha256sum prints it (POSIX).
std::string sha256Of(const std::string& path);

// The names in a folder, sorted; none when it cannot be read.
std::vector<std::string> filesIn(const std::string& folder);

}  // namespace quillmore::testing
