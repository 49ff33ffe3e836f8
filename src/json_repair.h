// json_repair.h: makes a protocol message that nlohmann/json refuses
// readable again. A page's text cut inside a UTF-16 surrogate pair reaches us
// as a lone surrogate (escaped or encoded); each such unit, and any byte that
// is not UTF-8, becomes U+FFFD. Pure; any thread.
#pragma once

#include <string>
#include <string_view>

namespace quillmore {

std::string repairJsonText(std::string_view text);

}  // namespace quillmore
