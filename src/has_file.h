// has_file.h: whether the page's upload queue lists our file, allowing for
// names the page shortens with an ellipsis in the middle.
#pragma once

#include <string>
#include <vector>

namespace quillmore {

// True when one of the queue's `names` (trimmed) is `baseName` exactly, or
// reads "<start>…<end>" (or "..." for "…") with a non-empty start that
// `baseName` begins with and an end it finishes with. No case folding.
bool hasFile(const std::vector<std::string>& names, const std::string& baseName);

}  // namespace quillmore
