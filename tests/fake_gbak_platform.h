// fake_gbak_platform.h: what the fake gbak needs from the system, in
// fake_gbak_posix.cpp and fake_gbak_windows.cpp. One thread only.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmore::fake {

// The arguments after the program's name, exactly as the system split them.
std::vector<std::string> arguments(int argc, char** argv);

// Writes everything to stdout (stream 1) or stderr (stream 2), unbuffered.
void writeTo(int stream, std::string_view data);

long long processId();

// Starts this program again with the single step "hang", sharing our output;
// gives its process id.
std::optional<long long> startHangingCopy();

// How this process was started (see fake_gbak.h, "startinfo" and "startflags").
std::string startupReport();
std::string startupFlags();

}  // namespace quillmore::fake
