/*
 * VerifyZip opens the file and wraps it in FileZipInput, which gives the archive's size and
 * positioned reads. verifyZipInput then walks the entries until it finds the named one, or takes
 * the first when no name is given. It checks the expected size, reads the entry to its end in 64
 * KiB blocks and compares the bytes read with the recorded size. Only the first matching entry is
 * checked.
 */
#include "verify_zip.h"

#include <fmt/format.h>

#include <vector>

#include "case_fold.h"
#include "file_io.h"

namespace quillmore {

namespace {

constexpr std::size_t readBlock = 64 * 1024;

class FileZipInput final : public ZipInput {
 public:
  FileZipInput(const File& file, std::uint64_t size) : file_(file), size_(size) {}
  std::uint64_t size() const override { return size_; }
  Result<std::size_t> readAt(std::uint64_t offset, std::span<unsigned char> buffer) override {
    return file_.readAt(offset, buffer);
  }

 private:
  // Only a reference is held, so the File must outlive this input, as it does within VerifyZip.
  const File& file_;
  std::uint64_t size_;
};

}  // namespace

Status verifyZipInput(ZipInput& input, const std::string& entryName, std::int64_t expectedSize) {
  auto reader = ZipReader::open(input);
  if (!reader) return fail(reader.error());
  // An archive with no entries fails before any entry is read.
  if (reader->entryCount() == 0) return fail("ZIP vazio");

  for (;;) {
    auto next = reader->next();
    if (!next) return fail(next.error());
    // An empty result marks the end of the entries, which means no entry matched.
    if (!*next) break;
    const ZipEntry& entry = **next;
    if (!entryName.empty() && !equalFold(entry.name, entryName)) continue;

    // A negative expectedSize skips the size check.
    if (expectedSize >= 0 && static_cast<std::uint64_t>(expectedSize) != entry.size) {
      return fail(fmt::format("tamanho divergente em {}", entry.name));
    }
    auto data = reader->openEntry(entry);
    if (!data) return fail(data.error());
    std::vector<unsigned char> block(readBlock);
    for (;;) {
      // The data read is thrown away; reading it through is the check itself.
      auto n = data->read(block);
      if (!n) return fail(n.error().wrap(entry.name));
      if (*n == 0) break;
    }
    if (data->bytesRead() != entry.size) {
      return fail(fmt::format("leitura incompleta de {}", entry.name));
    }
    // The walk stops at the first match, so a later entry with the same name is never read.
    return {};
  }
  return fail(fmt::format("{} não está dentro do ZIP", entryName));
}

Status VerifyZip(const std::string& zipPath, const std::string& entryName,
                 std::int64_t expectedSize) {
  auto file = File::openRead(zipPath);
  if (!file) return fail(file.error());
  auto info = file->info();
  if (!info) return fail(info.error());
  FileZipInput input(*file, static_cast<std::uint64_t>(info->size));
  return verifyZipInput(input, entryName, expectedSize);
}

}  // namespace quillmore
