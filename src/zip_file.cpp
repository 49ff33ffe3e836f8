#include "zip_file.h"

#include <cstdint>
#include <vector>

#include "sys.h"
#include "zip_writer.h"

namespace quillmore {

namespace {

constexpr std::size_t copyBlock = 32 * 1024;

class FileOutput final : public ZipOutput {
 public:
  explicit FileOutput(File& file) : file_(file) {}
  Status write(std::span<const unsigned char> data) override { return file_.write(data); }

 private:
  File& file_;
};

}  // namespace

Error packingCanceled() { return Error("operação cancelada", ErrorKind::canceled); }

Result<std::size_t> progressReader::Read(std::span<unsigned char> buffer) {
  if (ctx.fired()) return fail(packingCanceled());
  auto n = r->read(buffer);
  if (!n) return n;
  done += static_cast<std::int64_t>(*n);
  if (total > 0) {
    // done <= total in practice; a file that grows while packed stays below 100%.
    std::int64_t pct = done <= INT64_MAX / 100 ? done * 100 / total : done / (total / 100);
    if (pct >= lastPct + step && pct < 100) {
      lastPct = static_cast<int>(pct / step * step);
      log("   compactando... %d%%", lastPct);
    }
  }
  return n;
}

Status zipFile(const CancelSignal& ctx, const std::string& source, const std::string& zipPath,
               const Logger& log) {
  auto src = File::openRead(source);
  if (!src) return fail(src.error());
  auto info = src->info();
  if (!info) return fail(info.error());
  auto zip = File::create(zipPath);
  if (!zip) return fail(zip.error());

  FileOutput output(*zip);
  ZipWriter writer(output, 5);
  ZipEntryHeader header;
  header.name = fromPath(toPath(source).filename());
  header.modified = info->modified;
  header.permissions = info->permissions;
  header.readOnly = info->readOnly;
  if (auto status = writer.addEntry(header); !status) return status;

  progressReader reader{.r = &*src, .total = info->size, .done = 0, .ctx = ctx, .log = log,
                        .step = 10, .lastPct = 0};
  std::vector<unsigned char> block(copyBlock);
  for (;;) {
    auto n = reader.Read(block);
    // A failed copy leaves the archive without its central directory: the
    // caller deletes it, and no reader takes it for a whole ZIP meanwhile.
    if (!n) return fail(n.error());
    if (*n == 0) break;
    if (auto status = writer.write(std::span(block).first(*n)); !status) return status;
  }

  if (auto status = writer.close(); !status) return status;
  if (auto status = zip->sync(); !status) return status;
  return zip->close();
}

}  // namespace quillmore
