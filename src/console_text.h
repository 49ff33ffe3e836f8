// console_text.h: the bytes a console program (gbak) wrote, as UTF-8 text.
// On Windows a console program writes in the console's code page (the OEM
// one: 850 on a Brazilian Windows), not in UTF-8; the window and the job log
// need UTF-8. console_text.cpp holds the order of the attempts;
// console_text_posix.cpp and console_text_windows.cpp the system's part.
// THREAD-SAFETY: every function may be called from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmore {

// The code pages a console program's text may be in, in the order to try
// them. Windows: the OEM code page, then the ANSI one; POSIX: none (programs
// write UTF-8).
std::vector<unsigned> consoleCodePages();

// `bytes` read in code page `codePage`, as UTF-8; nothing when a byte
// sequence is not valid there or the system has no such code page.
std::optional<std::string> decodeCodePage(std::string_view bytes, unsigned codePage);

// `bytes` as UTF-8: kept as they are when they are valid UTF-8 already; else
// read in the first of `codePages` where every byte is valid; else with each
// invalid byte replaced by U+FFFD.
std::string consoleTextToUtf8(std::string_view bytes, const std::vector<unsigned>& codePages);

// The same with this system's consoleCodePages().
std::string consoleTextToUtf8(std::string_view bytes);

}  // namespace quillmore
