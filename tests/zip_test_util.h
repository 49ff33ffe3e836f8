// zip_test_util.h: archives built in memory with our writer, and field access
// for the tests that inspect or damage them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "error.h"
#include "zip_format.h"
#include "zip_writer.h"

namespace quillmore::testing {

class StringOutput final : public ZipOutput {
 public:
  std::string bytes;
  Status write(std::span<const unsigned char> data) override {
    bytes.append(reinterpret_cast<const char*>(data.data()), data.size());
    return {};
  }
};

struct TestEntry {
  std::string name;
  std::string data;
  std::int64_t modified = 1700000000;  // 2023-11-14 22:13:20 UTC
  std::uint32_t permissions = 0644;
  bool readOnly = false;
};

inline std::string makeZip(const std::vector<TestEntry>& entries) {
  StringOutput out;
  ZipWriter writer(out);
  for (const auto& e : entries) {
    ZipEntryHeader header{e.name, e.modified, e.permissions, e.readOnly};
    if (!writer.addEntry(header)) return {};
    if (!writer.write(std::span(reinterpret_cast<const unsigned char*>(e.data.data()),
                                e.data.size()))) {
      return {};
    }
  }
  if (!writer.close()) return {};
  return out.bytes;
}

inline std::uint16_t field16(const std::string& zip, std::size_t at) {
  return zipfmt::get16(reinterpret_cast<const unsigned char*>(zip.data()) + at);
}
inline std::uint32_t field32(const std::string& zip, std::size_t at) {
  return zipfmt::get32(reinterpret_cast<const unsigned char*>(zip.data()) + at);
}
inline void setField16(std::string& zip, std::size_t at, std::uint16_t v) {
  zip[at] = static_cast<char>(v & 0xFF);
  zip[at + 1] = static_cast<char>(v >> 8);
}
inline void setField32(std::string& zip, std::size_t at, std::uint32_t v) {
  setField16(zip, at, static_cast<std::uint16_t>(v & 0xFFFF));
  setField16(zip, at + 2, static_cast<std::uint16_t>(v >> 16));
}

// Offset of the last occurrence of a record signature.
inline std::size_t findSignature(const std::string& zip, std::uint32_t signature) {
  std::string sig;
  zipfmt::put32(sig, signature);
  return zip.rfind(sig);
}

// Random bytes that Deflate cannot shrink, the same on every run.
inline std::string noise(std::size_t size, std::uint32_t seed = 1) {
  std::string out(size, '\0');
  for (auto& c : out) {
    seed = seed * 1664525u + 1013904223u;
    c = static_cast<char>(seed >> 24);
  }
  return out;
}

}  // namespace quillmore::testing
