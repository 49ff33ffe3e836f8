/*
 * Gives the fake gbak's build path with the platform's preferred separators.
 */
#include "fake_gbak.h"

#include "sys.h"

namespace quillmore::testing {

std::string fakeGbakPath() { return fromPath(toPath(QUILLMORE_FAKE_GBAK).make_preferred()); }

}  // namespace quillmore::testing
