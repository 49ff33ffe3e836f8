// human.h: sizes and durations as the progress lines print them.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace quillmore {

// A byte count: "512 B", "1.5 KB", "1024.0 KB" (the unit is chosen before
// rounding), up to EB. Negative counts print in bytes.
std::string human(std::int64_t bytes);

// A duration rounded to the whole second, halves up: "0s", "45s", "2m0s",
// "1h0m7s", "26h3m9s" (no days). Negative durations print as "0s".
std::string formatDuration(std::chrono::nanoseconds elapsed);

// The time from `start` until now, as formatDuration writes it.
std::string since(std::chrono::steady_clock::time_point start);

}  // namespace quillmore
