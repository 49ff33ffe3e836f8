// libFuzzer target for the ZIP reader: any input must end in a result or an
// error text, never a crash, a hang or a large allocation. scripts/fuzz-zip
// builds it with libFuzzer for long runs; the normal build links it with
// replay_main.cpp to replay the committed corpus as a test.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "verify_zip.h"
#include "zip_reader.h"

using namespace quillmore;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  MemoryZipInput input(std::span<const unsigned char>(data, size));
  (void)verifyZipInput(input, "", -1);
  (void)verifyZipInput(input, "EMPRESA_COPIA.FDB", 10);

  // Every entry, read to its end.
  auto reader = ZipReader::open(input);
  if (!reader) return 0;
  std::vector<unsigned char> block(4096);
  for (;;) {
    auto next = reader->next();
    if (!next || !*next) break;
    auto entry = reader->openEntry(**next);
    if (!entry) continue;
    for (;;) {
      auto n = entry->read(block);
      if (!n || *n == 0) break;
    }
  }
  return 0;
}
