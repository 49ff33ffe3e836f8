// console_text.h on Windows: MultiByteToWideChar, strict about invalid bytes.
#include <windows.h>

#include <climits>

#include "console_text.h"
#include "win_text.h"

namespace quillmore {

// The OEM page is what a console program's C library writes in; the ANSI page
// comes second for programs that write what Windows' own functions gave them.
std::vector<unsigned> consoleCodePages() {
  unsigned oem = GetOEMCP(), ansi = GetACP();
  if (oem == ansi) return {oem};
  return {oem, ansi};
}

std::optional<std::string> decodeCodePage(std::string_view bytes, unsigned codePage) {
  if (bytes.empty()) return std::string();
  if (bytes.size() > INT_MAX) return std::nullopt;
  int size = static_cast<int>(bytes.size());
  int n = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes.data(), size, nullptr, 0);
  if (n <= 0) return std::nullopt;
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  if (MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes.data(), size, wide.data(), n) != n) {
    return std::nullopt;
  }
  return narrow(wide);
}

}  // namespace quillmore
