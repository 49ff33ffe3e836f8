// zip_test_util.h: archives built in memory with our writer, and field access
// for the tests that inspect or damage them.
#pragma once

#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "error.h"
#include "zip_format.h"
#include "zip_reader.h"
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

// Data shaped like a database file, the same on every run: lines of text
// and numbers (Portuguese words, amounts, dates) between runs of binary
// records with small counters, and now and then a stretch of noise.
inline std::string realisticData(std::size_t size, std::uint32_t seed = 7) {
  static const char* const words[] = {"cliente", "São João", "pedido", "valor", "R$", "estoque",
                                      "NF-e", "Halvorinde", "produto", "código", "quantidade",
                                      "Padaria", "Açougue", "observação", "entregue", "pago"};
  std::string out;
  out.reserve(size + 256);
  auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  };
  std::uint32_t counter = 0;
  while (out.size() < size) {
    std::uint32_t kind = next() % 20;
    if (kind < 14) {
      for (int line = 0; line < 20; ++line) {
        out += std::to_string(next() % 100000);
        for (int w = 0; w < 5; ++w) {
          out += ';';
          out += words[next() % std::size(words)];
        }
        out += ";" + std::to_string(next() % 10000) + "," + std::to_string(next() % 100);
        out += ";2025-" + std::to_string(1 + next() % 12) + "-" + std::to_string(1 + next() % 28);
        out += '\n';
      }
    } else if (kind < 19) {
      for (int record = 0; record < 64; ++record) {
        zipfmt::put32(out, ++counter);
        zipfmt::put32(out, next() % 500);
        zipfmt::put16(out, static_cast<std::uint16_t>(next() % 4));
        out.append(6, '\0');
      }
    } else {
      for (int i = 0; i < 700; ++i) out += static_cast<char>(next() & 0xFF);
    }
  }
  out.resize(size);
  return out;
}

// The name and the data of an archive's first entry, read back through our
// reader (which checks the CRC-32 and sizes); `error` says why not.
struct Unpacked {
  std::string name;
  std::string data;
  std::string error;
};

inline Unpacked unpackFirst(const std::string& zip) {
  Unpacked out;
  MemoryZipInput input(std::span(reinterpret_cast<const unsigned char*>(zip.data()), zip.size()));
  auto reader = ZipReader::open(input);
  if (!reader) return {{}, {}, reader.error().text()};
  auto entry = reader->next();
  if (!entry) return {{}, {}, entry.error().text()};
  if (!*entry) return {{}, {}, "sem entradas"};
  auto data = reader->openEntry(**entry);
  if (!data) return {{}, {}, data.error().text()};
  out.name = (*entry)->name;
  std::vector<unsigned char> block(64 * 1024);
  for (;;) {
    auto n = data->read(block);
    if (!n) return {out.name, {}, n.error().text()};
    if (*n == 0) break;
    out.data.append(reinterpret_cast<const char*>(block.data()), *n);
  }
  return out;
}

}  // namespace quillmore::testing
