// parallel_deflate.h: one raw Deflate stream made on every core.
// The input is cut into blocks. Worker threads (below normal priority)
// compress the blocks side by side, each primed with the 32 KiB of input
// before it as preset dictionary and ended on a byte boundary with a sync
// flush; the last block ends the stream. The calling thread reads the input
// and hands the finished blocks on in their order, so the pieces join into
// one ordinary Deflate stream, about as small as one made in a single pass.
// Memory stays flat: at most a fixed number of blocks are in flight.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

#include "cancel.h"
#include "error.h"

namespace quillmore {

struct DeflatePlan {
  int level = 5;                     // zlib's Deflate level, 1 to 9
  std::size_t blockSize = 1 << 20;   // input bytes per block; at least 32 KiB
  unsigned workers = 0;              // compressing threads; 0: one per core
  std::size_t blocksInFlight = 0;    // read but not yet handed on; 0: from the workers
  std::size_t readSize = 32 * 1024;  // the most asked of the source at once
};

// One compressed block: Deflate bytes that continue the stream, standing for
// `size` input bytes whose CRC-32 is `crc`.
struct DeflatedBlock {
  std::span<const unsigned char> data;
  std::uint32_t crc = 0;
  std::uint64_t size = 0;
};

// Fills the start of `buffer` with the next input bytes and says how many;
// 0 means the input has ended. Called on the calling thread only.
using DeflateSource = std::function<Result<std::size_t>(std::span<unsigned char> buffer)>;
// Takes the blocks in input order, on the calling thread.
using DeflateSink = std::function<Status(const DeflatedBlock& block)>;

// Cores of the machine (at least 1): the workers of a default plan.
unsigned defaultDeflateWorkers();
// Blocks in flight that keep `workers` threads busy.
std::size_t defaultBlocksInFlight(unsigned workers);

// Compresses exactly `size` bytes of `source` into one raw Deflate stream
// (no zlib or gzip wrapper) handed to `sink`. Fails with the source's or the
// sink's error, with an error when the source ends early, and with the
// signal's error once `ctx` fires; the workers then stop within a fraction of
// a block. Every thread has ended when this returns.
Status deflateInParallel(const CancelSignal& ctx, std::uint64_t size, const DeflateSource& source,
                         const DeflateSink& sink, const DeflatePlan& plan = {});

}  // namespace quillmore
