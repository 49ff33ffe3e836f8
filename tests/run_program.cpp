/*
 * Helpers for tests that run other programs and take what they print. runProgram starts a
 * ChildProcess, drains its output with readAll, then waits for the exit code; sha256Of builds on
 * runProgram.
 */
#include "run_program.h"

#include <algorithm>
#include <filesystem>

#include "sys.h"

namespace quillmore::testing {

std::string readAll(ChildProcess& process) {
  std::string output;
  char buffer[4096];
  for (;;) {
    auto n = process.read(buffer, sizeof buffer);
    // A failed read or a read of zero bytes both end the output; what was gathered so far is
    // returned.
    if (!n || *n == 0) return output;
    output.append(buffer, *n);
  }
}

RunOutput runProgram(const std::string& program, const std::vector<std::string>& args) {
  RunOutput result;
  auto child = startProcess({program, args});
  if (!child) {
    result.output = child.error().text();
    return result;
  }
  // Output is drained before wait(), so the exit code is taken once the output has ended.
  result.output = readAll(**child);
  auto code = (*child)->wait();
  // -1 also when waiting for the exit fails.
  result.code = code ? *code : -1;
  return result;
}

std::string sha256Of(const std::string& path) {
  // sha256sum prints the digest before the file name, so the first 64 characters are the digest
  // alone.
  return runProgram("/usr/bin/sha256sum", {path}).output.substr(0, 64);
}

std::vector<std::string> filesIn(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  // The error_code overload leaves the loop empty for an unreadable folder instead of throwing.
  for (const auto& entry : std::filesystem::directory_iterator(toPath(folder), ec)) {
    names.push_back(fromPath(entry.path().filename()));
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace quillmore::testing
