// random_bytes.h on Windows: the system-preferred generator of BCrypt.
#include <windows.h>

#include <bcrypt.h>

#include <fmt/format.h>

#include <algorithm>
#include <climits>

#include "random_bytes.h"

namespace quillmore {

Status randomBytes(std::span<unsigned char> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    // Clamped to ULONG_MAX so the cast to the API's ULONG length never truncates; a larger request
    // takes several calls.
    ULONG chunk = static_cast<ULONG>(std::min<std::size_t>(out.size() - done, ULONG_MAX));
    NTSTATUS status = ::BCryptGenRandom(nullptr, out.data() + done, chunk,
                                        BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    // A negative NTSTATUS is an error; its bits are shown as eight hex digits.
    if (status < 0) {
      return fail(fmt::format("fonte aleatória do sistema indisponível: NTSTATUS 0x{:08X}",
                              static_cast<unsigned long>(status)));
    }
    done += chunk;
  }
  return {};
}

}  // namespace quillmore
