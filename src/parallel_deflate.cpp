#include "parallel_deflate.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "thread_priority.h"

namespace quillmore {

namespace {

// Deflate reaches back at most 32 KiB: that much of the input before a block
// is all its dictionary can use.
constexpr std::size_t dictionarySize = 32 * 1024;
// Input handed to zlib at a time inside a block; between pieces a worker
// looks whether it should stop.
constexpr std::size_t feedPiece = 128 * 1024;
// Extra room after zlib's bound for the sync flush's empty stored block.
constexpr std::size_t flushRoom = 64;
// Blocks in flight at most, whatever the number of cores: memory stays flat.
constexpr std::size_t maxBlocksInFlight = 24;

Error zlibError(int code) {
  return Error("erro do compressor zlib (" + std::to_string(code) + ")");
}

Error outOfMemory() { return Error("memória insuficiente para compactar"); }

enum class SlotState { idle, queued, done, failed };

// One block's buffers, reused by every block that falls on this slot. The
// buffers are not zeroed, so pages only count once they are written.
struct Slot {
  std::unique_ptr<unsigned char[]> input;  // dictionary room, then the block
  std::size_t dictionary = 0;              // dictionary bytes just before the block
  std::size_t size = 0;                    // the block's own bytes
  bool last = false;
  std::unique_ptr<unsigned char[]> output;
  std::size_t outputCapacity = 0;
  std::size_t produced = 0;
  std::uint32_t crc = 0;
  SlotState state = SlotState::idle;  // guarded by the pool's mutex
  std::optional<Error> error;

  unsigned char* block() { return input.get() + dictionarySize; }
};

// Compresses one slot's block with a worker's own stream.
Status compressBlock(z_stream& z, Slot& slot, const std::atomic<bool>& abandon) {
  slot.crc = static_cast<std::uint32_t>(crc32(0L, slot.block(), static_cast<uInt>(slot.size)));
  if (int rc = deflateReset(&z); rc != Z_OK) return fail(zlibError(rc));
  if (slot.dictionary > 0) {
    int rc = deflateSetDictionary(&z, slot.block() - slot.dictionary,
                                  static_cast<uInt>(slot.dictionary));
    if (rc != Z_OK) return fail(zlibError(rc));
  }
  std::size_t bound = deflateBound(&z, static_cast<uLong>(slot.size)) + flushRoom;
  if (slot.outputCapacity < bound) {
    slot.output = std::make_unique_for_overwrite<unsigned char[]>(bound);
    slot.outputCapacity = bound;
  }
  z.next_out = slot.output.get();
  z.avail_out = static_cast<uInt>(slot.outputCapacity);

  const int endFlush = slot.last ? Z_FINISH : Z_SYNC_FLUSH;
  const unsigned char* in = slot.block();
  std::size_t left = slot.size;
  for (;;) {
    std::size_t piece = std::min(left, feedPiece);
    const bool lastPiece = piece == left;
    const int flush = lastPiece ? endFlush : Z_NO_FLUSH;
    z.next_in = const_cast<unsigned char*>(in);  // zlib only reads it
    z.avail_in = static_cast<uInt>(piece);
    for (;;) {
      if (z.avail_out == 0) {
        // Beyond zlib's bound only in theory; grow rather than fail.
        std::size_t produced = slot.outputCapacity;
        std::size_t grown = slot.outputCapacity * 2;
        auto bigger = std::make_unique_for_overwrite<unsigned char[]>(grown);
        std::memcpy(bigger.get(), slot.output.get(), produced);
        slot.output = std::move(bigger);
        slot.outputCapacity = grown;
        z.next_out = slot.output.get() + produced;
        z.avail_out = static_cast<uInt>(grown - produced);
      }
      int rc = deflate(&z, flush);
      if (rc == Z_STREAM_END) break;
      if (rc != Z_OK && rc != Z_BUF_ERROR) return fail(zlibError(rc));
      // All input taken and room to spare: the flush (if any) is complete.
      if (flush != Z_FINISH && z.avail_in == 0 && z.avail_out > 0) break;
    }
    in += piece;
    left -= piece;
    if (lastPiece) break;
    if (abandon.load(std::memory_order_relaxed)) return fail(Error::canceled());
  }
  slot.produced = slot.outputCapacity - z.avail_out;
  return {};
}

class Pool {
 public:
  Pool(int level, std::size_t blockSize, std::size_t slots)
      : level_(level), blockSize_(blockSize), slots_(slots) {}
  ~Pool() {
    stop(false);
    for (auto& thread : threads_) thread.join();
  }
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  // Starts up to `workers` threads and waits until each runs at its own
  // priority with its stream ready; fails only when none could start.
  Status start(unsigned workers) {
    for (unsigned i = 0; i < workers; ++i) {
      try {
        threads_.emplace_back([this] { work(); });
      } catch (const std::system_error&) {
        break;
      }
    }
    if (threads_.empty()) return fail("não foi possível iniciar as threads de compactação");
    std::unique_lock lock(mutex_);
    workerReady_.wait(lock, [&] { return ready_ == threads_.size(); });
    return {};
  }

  // Stops the workers; with `canceled` the waits of the calling thread end too.
  void stop(bool canceled) {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
      if (canceled) canceled_ = true;
    }
    abandon_.store(true, std::memory_order_relaxed);
    workReady_.notify_all();
    blockDone_.notify_all();
  }

  std::size_t slotCount() const { return slots_.size(); }
  Slot& slot(std::uint64_t sequence) { return slots_[sequence % slots_.size()]; }

  // Gives the slot its buffers on first use.
  Status prepare(Slot& slot) {
    if (slot.input) return {};
    try {
      slot.input = std::make_unique_for_overwrite<unsigned char[]>(dictionarySize + blockSize_);
    } catch (const std::bad_alloc&) {
      return fail(outOfMemory());
    }
    return {};
  }

  void submit(Slot& slot) {
    {
      std::lock_guard lock(mutex_);
      slot.state = SlotState::queued;
      slot.error.reset();
      queue_.push_back(&slot);
    }
    workReady_.notify_one();
  }

  // Whether the slot's block is compressed (or failed); with `wait`, waits
  // for it. Fails when the pool was canceled meanwhile.
  Result<bool> finished(Slot& slot, bool wait) {
    std::unique_lock lock(mutex_);
    auto ready = [&] {
      return canceled_ || slot.state == SlotState::done || slot.state == SlotState::failed;
    };
    if (wait) blockDone_.wait(lock, ready);
    if (canceled_) return fail(Error::canceled());
    if (slot.state == SlotState::failed) return fail(*slot.error);
    return slot.state == SlotState::done;
  }

  void release(Slot& slot) {
    std::lock_guard lock(mutex_);
    slot.state = SlotState::idle;
  }

 private:
  void work() {
    (void)lowerThreadPriority();  // a thread at normal priority still packs
    z_stream z{};
    // Raw Deflate (negative window bits): the ZIP entry has no zlib wrapper.
    const int init = deflateInit2(&z, level_, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    {
      std::lock_guard lock(mutex_);
      ++ready_;
    }
    workerReady_.notify_all();
    for (;;) {
      Slot* slot = nullptr;
      {
        std::unique_lock lock(mutex_);
        workReady_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
        if (stopping_) break;
        slot = queue_.front();
        queue_.pop_front();
      }
      Status status;
      if (init != Z_OK) {
        status = fail(zlibError(init));
      } else {
        try {
          status = compressBlock(z, *slot, abandon_);
        } catch (const std::bad_alloc&) {
          status = fail(outOfMemory());
        }
      }
      {
        std::lock_guard lock(mutex_);
        if (status) {
          slot->state = SlotState::done;
        } else {
          slot->state = SlotState::failed;
          slot->error = status.error();
        }
      }
      blockDone_.notify_all();
    }
    if (init == Z_OK) deflateEnd(&z);
  }

  const int level_;
  const std::size_t blockSize_;
  std::vector<Slot> slots_;
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable workReady_;
  std::condition_variable blockDone_;
  std::condition_variable workerReady_;
  std::size_t ready_ = 0;  // workers started
  std::deque<Slot*> queue_;
  bool stopping_ = false;
  bool canceled_ = false;
  std::atomic<bool> abandon_{false};
};

}  // namespace

unsigned defaultDeflateWorkers() { return std::max(1u, std::thread::hardware_concurrency()); }

std::size_t defaultBlocksInFlight(unsigned workers) {
  // Two per worker (one being compressed, one waiting) and two for the
  // reading and the writing thread.
  return std::clamp<std::size_t>(2 * std::size_t{workers} + 2, 4, maxBlocksInFlight);
}

Status deflateInParallel(const CancelSignal& ctx, std::uint64_t size, const DeflateSource& source,
                         const DeflateSink& sink, const DeflatePlan& plan) {
  if (plan.level < 1 || plan.level > 9 || plan.blockSize < dictionarySize ||
      plan.blockSize > (1u << 30) || plan.readSize == 0) {
    return fail("parâmetros de compactação inválidos");
  }
  const unsigned workers = plan.workers > 0 ? plan.workers : defaultDeflateWorkers();
  const std::size_t inFlight = plan.blocksInFlight > 0
                                   ? std::max<std::size_t>(plan.blocksInFlight, 2)
                                   : defaultBlocksInFlight(workers);

  Pool pool(plan.level, plan.blockSize, inFlight);
  // Destroyed before the pool: a firing signal never reaches a pool that is gone.
  CancelWatch watch = ctx.onFire([&pool] { pool.stop(true); });
  if (ctx.fired()) return fail(ctx.error());
  if (auto started = pool.start(workers); !started) return started;

  std::uint64_t read = 0;     // blocks read and queued
  std::uint64_t written = 0;  // blocks handed to the sink
  auto handOn = [&](bool wait) -> Result<bool> {
    Slot& slot = pool.slot(written);
    auto ready = pool.finished(slot, wait);
    if (!ready) return fail(ctx.fired() ? ctx.error() : ready.error());
    if (!*ready) return false;
    auto status = sink(DeflatedBlock{
        std::span<const unsigned char>(slot.output.get(), slot.produced), slot.crc, slot.size});
    if (!status) return fail(status.error());
    pool.release(slot);
    ++written;
    return true;
  };

  std::uint64_t remaining = size;
  bool last = false;
  while (!last) {
    if (read - written == pool.slotCount()) {
      if (auto done = handOn(true); !done) return fail(done.error());
    }
    Slot& slot = pool.slot(read);
    if (auto ready = pool.prepare(slot); !ready) return ready;
    slot.dictionary = 0;
    if (read > 0) {
      // The previous block is whole (only the last can be short) and its slot
      // is not reused before this block is read.
      Slot& previous = pool.slot(read - 1);
      std::memcpy(slot.block() - dictionarySize, previous.block() + previous.size - dictionarySize,
                  dictionarySize);
      slot.dictionary = dictionarySize;
    }
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(remaining, plan.blockSize));
    slot.size = 0;
    while (slot.size < want) {
      if (ctx.fired()) return fail(ctx.error());
      auto n =
          source(std::span(slot.block() + slot.size, std::min(plan.readSize, want - slot.size)));
      if (!n) return fail(n.error());
      if (*n == 0) return fail("os dados terminaram antes do tamanho esperado");
      slot.size += std::min(*n, want - slot.size);
    }
    remaining -= slot.size;
    last = remaining == 0;
    slot.last = last;
    pool.submit(slot);
    ++read;
    // Hand on what is ready, without waiting.
    while (written < read) {
      auto done = handOn(false);
      if (!done) return fail(done.error());
      if (!*done) break;
    }
  }
  while (written < read) {
    if (auto done = handOn(true); !done) return fail(done.error());
  }
  return {};
}

}  // namespace quillmore
