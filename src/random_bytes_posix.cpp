// random_bytes.h on Linux: the kernel's getrandom, blocking only until the
// pool has been seeded once after boot.
#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "random_bytes.h"

namespace quillmore {

Status randomBytes(std::span<unsigned char> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    ssize_t n = ::getrandom(out.data() + done, out.size() - done, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(std::string("fonte aleatória do sistema indisponível: ") + std::strerror(errno));
    }
    done += static_cast<std::size_t>(n);
  }
  return {};
}

}  // namespace quillmore
