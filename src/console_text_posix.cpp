// console_text.h on POSIX: programs write UTF-8; there are no code pages.
#include "console_text.h"

namespace quillmore {

std::vector<unsigned> consoleCodePages() { return {}; }

std::optional<std::string> decodeCodePage(std::string_view, unsigned) { return std::nullopt; }

}  // namespace quillmore
