/*
 * Decides whether our file's name appears in the page's upload queue, where a listed name may be
 * shortened with an ellipsis, or three dots, standing for any middle part.
 */
#include "has_file.h"

#include <string_view>

#include "text.h"

namespace quillmore {

namespace {

constexpr std::string_view kEllipsis = "\u2026";

std::string replaceAll(std::string text, std::string_view from, std::string_view to) {
  // Searching resumes after the inserted text, so the replacement is never scanned again.
  for (auto pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos + to.size())) {
    text.replace(pos, from.size(), to);
  }
  return text;
}

}  // namespace

bool hasFile(const std::vector<std::string>& names, const std::string& baseName) {
  std::string_view base = baseName;
  for (const auto& raw : names) {
    std::string_view name = trimSpace(raw);
    if (name.empty()) continue;
    if (name == base) return true;
    std::string shortened = replaceAll(std::string(name), "...", kEllipsis);
    auto cut = shortened.find(kEllipsis);
    if (cut == std::string::npos || cut == 0) continue;
    std::string_view head = std::string_view(shortened).substr(0, cut);
    std::string_view tail = std::string_view(shortened).substr(cut + kEllipsis.size());
    if (tail.find(kEllipsis) != std::string_view::npos) continue;  // three or more pieces
    // Example: "back…01.zip" matches "backup_2024_01.zip"; an empty tail, as in "back…", matches
    // any name starting with "back".
    if (base.starts_with(head) && base.ends_with(tail)) return true;
  }
  return false;
}

}  // namespace quillmore
