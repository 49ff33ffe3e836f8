#include "zip_file.h"

#include <fmt/format.h>

#include <cstdint>

#include "parallel_deflate.h"
#include "sys.h"
#include "zip_writer.h"

namespace quillmore {

namespace {

constexpr std::size_t copyBlock = 32 * 1024;  // the most read from the source at once
constexpr int packingLevel = 5;

Error sizeChanged(const std::string& path, std::int64_t atStart, std::int64_t reached) {
  if (reached > atStart) {
    return Error(fmt::format("o arquivo {} cresceu durante a compactação (tinha {} bytes ao começar)",
                             path, atStart));
  }
  return Error(fmt::format("o arquivo {} diminuiu durante a compactação (tinha {} bytes ao começar, "
                           "terminou com {})",
                           path, atStart, reached));
}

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
  ZipWriter writer(output, packingLevel);
  ZipEntryHeader header;
  header.name = fromPath(toPath(source).filename());
  header.modified = info->modified;
  header.permissions = info->permissions;
  header.readOnly = info->readOnly;
  if (auto status = writer.addDeflatedEntry(header); !status) return status;

  progressReader reader{.r = &*src, .total = info->size, .done = 0, .ctx = ctx, .log = log,
                        .step = 10, .lastPct = 0};
  // Exactly the size taken at the start is packed; a file that changes size
  // meanwhile fails the packing rather than give a ZIP of some other file.
  auto read = [&](std::span<unsigned char> buffer) -> Result<std::size_t> {
    auto n = reader.Read(buffer);
    if (n && *n == 0) return fail(sizeChanged(source, info->size, reader.done));
    return n;
  };
  auto put = [&](const DeflatedBlock& block) {
    return writer.writeDeflated(block.data, block.crc, block.size);
  };
  DeflatePlan plan;
  plan.level = packingLevel;
  plan.readSize = copyBlock;
  // A failed copy leaves the archive without its central directory: the
  // caller deletes it, and no reader takes it for a whole ZIP meanwhile.
  if (auto status = deflateInParallel(ctx, static_cast<std::uint64_t>(info->size), read, put, plan);
      !status) {
    return fail(ctx.fired() ? packingCanceled() : status.error());
  }
  unsigned char probe = 0;
  auto more = src->read(std::span(&probe, 1));
  if (!more) return fail(more.error());
  if (*more != 0) return fail(sizeChanged(source, info->size, info->size + 1));

  if (auto status = writer.close(); !status) return status;
  if (auto status = zip->sync(); !status) return status;
  return zip->close();
}

}  // namespace quillmore
