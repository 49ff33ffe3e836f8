// page_helpers.h: withHelpers, which gives a page-script expression the `vis`
// visibility test (an element counts as visible when it exists, lacks the
// class "hidden" and has at least one layout box). Pure; any thread.
#pragma once

#include <string>
#include <string_view>

namespace quillmore {

// The text of the visibility test, as the page scripts define it.
inline constexpr std::string_view kVisHelper =
    "const vis = e => !!e && !e.classList.contains('hidden') && e.getClientRects().length > 0;";

// `expression` wrapped in an arrow function that defines `vis` first and
// returns the expression's value.
std::string withHelpers(std::string_view expression);

}  // namespace quillmore
