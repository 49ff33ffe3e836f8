#include "case_fold.h"

#include "text.h"

namespace quillmore {

char32_t foldCase(char32_t c) {
  if (c >= 'A' && c <= 'Z') return c + 0x20;
  if (c < 0x80) return c;
  // Latin-1: À..Þ without the multiplication sign; the micro sign is Greek mu.
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 0x20;
  if (c == 0xB5) return 0x3BC;
  // Latin Extended-A: pairs of capital and small letters.
  if (c >= 0x100 && c <= 0x12F) return c | 1;
  if (c >= 0x132 && c <= 0x137) return c | 1;
  if (c >= 0x139 && c <= 0x148) return (c & 1) ? c + 1 : c;
  if (c >= 0x14A && c <= 0x177) return c | 1;
  if (c == 0x178) return 0xFF;
  if (c >= 0x179 && c <= 0x17E) return (c & 1) ? c + 1 : c;
  if (c == 0x17F) return 's';  // long s
  // Greek capitals (no final-sigma capital at U+03A2), final sigma to sigma.
  if ((c >= 0x391 && c <= 0x3A1) || (c >= 0x3A3 && c <= 0x3AB)) return c + 0x20;
  if (c == 0x3C2) return 0x3C3;
  // Cyrillic.
  if (c >= 0x400 && c <= 0x40F) return c + 0x50;
  if (c >= 0x410 && c <= 0x42F) return c + 0x20;
  if (c == 0x212A) return 'k';    // Kelvin sign
  if (c == 0x212B) return 0xE5;   // Angstrom sign
  return c;
}

bool equalFold(std::string_view a, std::string_view b) {
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    std::size_t startA = i, startB = j;
    auto ca = decodeUtf8(a, i);
    auto cb = decodeUtf8(b, j);
    if (ca && cb) {
      if (foldCase(*ca) != foldCase(*cb)) return false;
    } else if (ca || cb || a[startA] != b[startB]) {
      return false;  // an invalid byte only equals the same invalid byte
    }
  }
  return i == a.size() && j == b.size();
}

}  // namespace quillmore
