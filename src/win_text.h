// win_text.h: UTF-8 <-> UTF-16 at the Win32 boundary (Windows build only).
#pragma once

#include <string>
#include <string_view>

namespace quillmore {

// Invalid sequences become U+FFFD in both directions.
std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);

}  // namespace quillmore
