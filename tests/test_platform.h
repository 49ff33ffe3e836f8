// test_platform.h: what the tests of child processes and command look-up
// need to know about the system they run on (test_platform_posix.cpp,
// test_platform_windows.cpp).
#pragma once

#include <chrono>
#include <string>

namespace quillmore::testing {

// The separator of the entries of PATH.
char pathListSeparator();

// `name` as an executable file is named here ("gbak" or "gbak.exe").
std::string executableName(const std::string& name);

// Writes a small file at `path` that the command look-up accepts as a program.
void writeProgram(const std::string& path);

// True once the process `pid` has ended (or is a zombie) within `bound`.
bool processGone(long long pid, std::chrono::milliseconds bound);

}  // namespace quillmore::testing
