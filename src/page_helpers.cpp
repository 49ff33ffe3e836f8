/*
 * Builds an immediately invoked arrow function that defines vis, then returns the expression's
 * value.
 */
#include "page_helpers.h"

namespace quillmore {

std::string withHelpers(std::string_view expression) {
  std::string script = "(() => { ";
  script += kVisHelper;
  script += " return ";
  script += expression;
  script += "; })()";
  return script;
}

}  // namespace quillmore
