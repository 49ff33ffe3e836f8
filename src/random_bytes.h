// random_bytes.h: bytes from the operating system's cryptographic random
// source (getrandom on Linux, BCryptGenRandom on Windows).
// random_bytes_posix.cpp and random_bytes_windows.cpp implement it; any thread.
#pragma once

#include <cstddef>
#include <span>

#include "error.h"

namespace quillmore {

// Fills `out` completely, or fails saying why the source gave nothing.
Status randomBytes(std::span<unsigned char> out);

}  // namespace quillmore
