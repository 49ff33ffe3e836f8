// The parallel Deflate compressor: its blocks join into one stream that
// zlib inflates to the input, about as small as a single pass; blocks in
// flight stay bounded; failures and cancellation stop it cleanly; its
// workers run below normal priority.
#include "parallel_deflate.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "thread_priority.h"
#include "zip_test_util.h"
#include "zip_thread_probe.h"

namespace quillmore {
namespace {

constexpr std::size_t smallBlock = 64 * 1024;

std::uint32_t crcOf(std::string_view data) {
  return static_cast<std::uint32_t>(
      crc32(0L, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

// Inflates a raw Deflate stream; fails unless the stream ends exactly at
// the end of `stream`.
Result<std::string> inflateRaw(const std::string& stream) {
  z_stream z{};
  if (inflateInit2(&z, -15) != Z_OK) return fail("inflateInit2");
  std::string out;
  std::vector<unsigned char> buffer(256 * 1024);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.data()));
  z.avail_in = static_cast<uInt>(stream.size());
  int rc = Z_OK;
  while (rc == Z_OK) {
    z.next_out = buffer.data();
    z.avail_out = static_cast<uInt>(buffer.size());
    rc = inflate(&z, Z_NO_FLUSH);
    out.append(reinterpret_cast<const char*>(buffer.data()), buffer.size() - z.avail_out);
    if (rc == Z_BUF_ERROR && z.avail_in == 0) break;
  }
  std::string message = z.msg ? z.msg : "";
  std::size_t left = z.avail_in;
  inflateEnd(&z);
  if (rc != Z_STREAM_END) return fail("inflate " + std::to_string(rc) + " " + message);
  if (left != 0) return fail(std::to_string(left) + " bytes after the end of the stream");
  return out;
}

// One stream, one pass: what a single-threaded packer writes.
std::size_t singleStreamSize(const std::string& data, int level) {
  z_stream z{};
  deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  std::vector<unsigned char> out(deflateBound(&z, static_cast<uLong>(data.size())) + 64);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  int rc = deflate(&z, Z_FINISH);
  std::size_t size = z.total_out;
  deflateEnd(&z);
  return rc == Z_STREAM_END ? size : 0;
}

struct BlockSeen {
  std::uint32_t crc;
  std::uint64_t size;
};

// What one compression handed over, and how the source was used.
struct Compressed {
  Status status;
  std::string stream;
  std::vector<BlockSeen> blocks;
  std::size_t bytesRead = 0;
};

// Compresses `data` from memory; `onRead` and `onBlock` may interfere.
Compressed compress(const std::string& data, const DeflatePlan& plan, const CancelSignal& ctx = {},
                    std::function<std::optional<Error>(std::size_t bytesRead)> onRead = {},
                    std::function<std::optional<Error>(std::size_t block)> onBlock = {}) {
  Compressed run;
  auto source = [&](std::span<unsigned char> buffer) -> Result<std::size_t> {
    if (onRead) {
      if (auto error = onRead(run.bytesRead)) return fail(*error);
    }
    std::size_t n = std::min(buffer.size(), data.size() - run.bytesRead);
    std::copy_n(data.data() + run.bytesRead, n, buffer.data());
    run.bytesRead += n;
    return n;
  };
  auto sink = [&](const DeflatedBlock& block) -> Status {
    if (onBlock) {
      if (auto error = onBlock(run.blocks.size())) return fail(*error);
    }
    run.blocks.push_back({block.crc, block.size});
    run.stream.append(reinterpret_cast<const char*>(block.data.data()), block.data.size());
    return {};
  };
  run.status = deflateInParallel(ctx, data.size(), source, sink, plan);
  return run;
}

// The blocks handed over are the input's blocks in order, each with the
// CRC-32 of its own bytes: none lost, none swapped.
void expectBlocksInOrder(const Compressed& run, const std::string& data, std::size_t blockSize) {
  std::size_t at = 0;
  for (std::size_t i = 0; i < run.blocks.size(); ++i) {
    ASSERT_LE(at + run.blocks[i].size, data.size()) << "block " << i;
    EXPECT_EQ(run.blocks[i].size, std::min(blockSize, data.size() - at)) << "block " << i;
    EXPECT_EQ(run.blocks[i].crc, crcOf(std::string_view(data).substr(at, run.blocks[i].size)))
        << "block " << i;
    at += run.blocks[i].size;
  }
}

DeflatePlan planOf(std::size_t blockSize, unsigned workers, std::size_t inFlight,
                   std::size_t readSize = 32 * 1024, int level = 5) {
  DeflatePlan plan;
  plan.level = level;
  plan.blockSize = blockSize;
  plan.workers = workers;
  plan.blocksInFlight = inFlight;
  plan.readSize = readSize;
  return plan;
}

TEST(ParallelDeflate, StreamInflatesToTheInputAtEveryBlockEdge) {
  struct Plan {
    const char* what;
    DeflatePlan plan;
  } plans[] = {
      {"one worker, two blocks in flight", planOf(smallBlock, 1, 2)},
      {"two workers", planOf(smallBlock, 2, 0)},
      {"three workers, reads of 1000 bytes", planOf(smallBlock, 3, 5, 1000)},
      {"level 1", planOf(smallBlock, 2, 0, 32 * 1024, 1)},
      {"level 9", planOf(smallBlock, 2, 0, 32 * 1024, 9)},
  };
  const std::size_t sizes[] = {
      0, 1, smallBlock - 1, smallBlock, smallBlock + 1, 7 * smallBlock + 123};
  for (const auto& p : plans) {
    for (std::size_t size : sizes) {
      SCOPED_TRACE(std::string(p.what) + ", " + std::to_string(size) + " bytes");
      std::string data = testing::realisticData(size, static_cast<std::uint32_t>(size));
      Compressed run = compress(data, p.plan);
      ASSERT_TRUE(run.status) << run.status.error().text();
      auto inflated = inflateRaw(run.stream);
      ASSERT_TRUE(inflated) << inflated.error().text();
      EXPECT_TRUE(*inflated == data);
      EXPECT_EQ(run.blocks.size(), std::max<std::size_t>(1, (size + smallBlock - 1) / smallBlock));
      expectBlocksInOrder(run, data, smallBlock);
    }
  }
}

// The dictionary carried from block to block keeps the stream about as small
// as one made in a single pass at the same level.
TEST(ParallelDeflate, SizeWithinOnePercentOfASingleStream) {
  const std::string data = testing::realisticData(6 << 20);
  const std::size_t single = singleStreamSize(data, 5);
  ASSERT_GT(single, 0u);
  struct Case {
    const char* what;
    DeflatePlan plan;
  } cases[] = {
      {"default plan", DeflatePlan{}},
      // Without the dictionary these would come out about 3% larger.
      {"smallest blocks (32 KiB) on two workers", planOf(32 * 1024, 2, 0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Compressed run = compress(data, c.plan);
    ASSERT_TRUE(run.status) << run.status.error().text();
    EXPECT_LE(static_cast<double>(run.stream.size()), static_cast<double>(single) * 1.01)
        << "parallel " << run.stream.size() << " bytes, single stream " << single;
    auto inflated = inflateRaw(run.stream);
    ASSERT_TRUE(inflated) << inflated.error().text();
    EXPECT_TRUE(*inflated == data);
  }
}

// The source is never read more than the allowed blocks ahead of the sink.
TEST(ParallelDeflate, BlocksInFlightStayBounded) {
  const std::size_t block = 32 * 1024;
  const std::string data = testing::realisticData(40 * block);
  struct Case {
    unsigned workers;
    std::size_t inFlight;
  } cases[] = {{1, 2}, {2, 3}, {4, 8}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.workers) + " workers, " + std::to_string(c.inFlight) +
                 " blocks in flight");
    std::size_t bytesRead = 0;
    std::size_t mostAhead = 0;
    Compressed run = compress(
        data, planOf(block, c.workers, c.inFlight), {},
        [&](std::size_t read) {
          bytesRead = read;
          return std::optional<Error>();
        },
        [&](std::size_t index) {
          std::size_t started = (bytesRead + block - 1) / block;
          mostAhead = std::max(mostAhead, started - index);
          return std::optional<Error>();
        });
    ASSERT_TRUE(run.status) << run.status.error().text();
    EXPECT_LE(mostAhead, c.inFlight);
    EXPECT_GE(mostAhead, 1u);
    EXPECT_EQ(run.blocks.size(), 40u);
  }
}

// A failure anywhere ends the compression with that failure: nothing more is
// read or handed over, what was handed over is the input's start in order,
// and every thread has ended (a hang here is a deadlock).
TEST(ParallelDeflate, FailuresAndCancellationStopEverything) {
  const std::size_t big = 1 << 20;
  enum class Where { read, sink };
  struct Case {
    const char* what;
    DeflatePlan plan;
    std::size_t dataSize;
    Where where;
    std::size_t at;  // bytes read, or the block being handed over
    bool cancel;     // fire the signal there instead of failing
    std::string error;
    std::size_t mostBlocks;  // handed over at most
  } cases[] = {
      {"read error in the middle of a block", planOf(smallBlock, 2, 4), 8 * smallBlock, Where::read,
       5 * smallBlock / 2, false, "erro de leitura em origem: Input/output error", 2},
      {"write error on the third block", planOf(smallBlock, 2, 4), 8 * smallBlock, Where::sink, 2,
       false, "erro de gravação em destino: No space left on device", 2},
      {"cancellation while reading", planOf(smallBlock, 2, 4), 8 * smallBlock, Where::read,
       5 * smallBlock / 2, true, "context canceled", 2},
      {"cancellation while every worker is busy", planOf(big, 2, 6), 12 * big, Where::read,
       4 * big + 1000, true, "context canceled", 4},
      {"cancellation while handing over", planOf(big, 3, 8), 12 * big, Where::sink, 1, true,
       "context canceled", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string data = testing::realisticData(c.dataSize);
    CancelSignal ctx;
    bool failed = false;
    std::size_t readsAfter = 0;
    std::size_t blocksAfter = 0;
    auto trigger = [&]() -> std::optional<Error> {
      failed = true;
      if (c.cancel) {
        ctx.fire();
        return std::nullopt;
      }
      return Error(c.error);
    };
    Compressed run = compress(
        data, c.plan, ctx,
        [&](std::size_t read) -> std::optional<Error> {
          if (failed) ++readsAfter;
          if (!failed && c.where == Where::read && read >= c.at) return trigger();
          return std::nullopt;
        },
        [&](std::size_t index) -> std::optional<Error> {
          if (failed) ++blocksAfter;
          if (!failed && c.where == Where::sink && index == c.at) return trigger();
          return std::nullopt;
        });
    ASSERT_FALSE(run.status);
    EXPECT_EQ(run.status.error().text(), c.error);
    EXPECT_EQ(run.status.error().isCanceled(), c.cancel);
    EXPECT_EQ(readsAfter, 0u);
    EXPECT_EQ(blocksAfter, 0u);
    EXPECT_LE(run.blocks.size(), c.mostBlocks);
    expectBlocksInOrder(run, data, c.plan.blockSize);
  }
}

TEST(ParallelDeflate, InputEndingEarlyFails) {
  const std::string data = testing::realisticData(3 * smallBlock);
  DeflatePlan plan = planOf(smallBlock, 2, 4);
  std::size_t reads = 0;
  auto source = [&](std::span<unsigned char> buffer) -> Result<std::size_t> {
    std::size_t n = std::min(buffer.size(), data.size() - reads);
    std::copy_n(data.data() + reads, n, buffer.data());
    reads += n;
    return n;
  };
  std::size_t blocks = 0;
  auto sink = [&](const DeflatedBlock&) -> Status {
    ++blocks;
    return {};
  };
  // Told to expect one byte more than the source holds.
  auto status = deflateInParallel(CancelSignal(), data.size() + 1, source, sink, plan);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().text(), "os dados terminaram antes do tamanho esperado");
  EXPECT_LE(blocks, 2u);  // the last block, which would end the stream, never goes out
}

TEST(ParallelDeflate, PlansItCannotFollowAreRefused) {
  DeflatePlan plans[] = {planOf(smallBlock, 1, 2, 32 * 1024, 0),
                         planOf(smallBlock, 1, 2, 32 * 1024, 10), planOf(16 * 1024, 1, 2),
                         planOf(smallBlock, 1, 2, 0)};
  for (const auto& plan : plans) {
    Compressed run = compress("abc", plan);
    ASSERT_FALSE(run.status);
    EXPECT_EQ(run.status.error().text(), "parâmetros de compactação inválidos");
    EXPECT_TRUE(run.blocks.empty());
  }
}

TEST(ParallelDeflate, DefaultPlanUsesEveryCoreWithinAFixedMemory) {
  // The system's own count: the C++ library's may say 0 where it cannot tell.
  EXPECT_EQ(defaultDeflateWorkers(), std::max(1u, testing::processorCount()));
  std::size_t previous = 0;
  for (unsigned workers : {1u, 2u, 4u, 8u, 64u, 1024u}) {
    std::size_t inFlight = defaultBlocksInFlight(workers);
    EXPECT_GT(inFlight, std::min(workers, 11u)) << workers;  // every worker can have a block
    EXPECT_GE(inFlight, previous) << workers;
    // Input and output room of every block, at the default block size.
    EXPECT_LT(inFlight * 2 * DeflatePlan{}.blockSize, std::size_t{56} << 20) << workers;
    previous = inFlight;
  }
}

// lowerThreadPriority touches the calling thread only.
TEST(ThreadPriority, LowersOnlyTheCallingThread) {
  if (!testing::priorityCanDrop()) GTEST_SKIP() << "the tests already run at the lowest priority";
  const int before = testing::threadsBelowNormal();
  std::mutex mutex;
  std::condition_variable changed;
  bool lowered = false;
  bool done = false;
  Status status;
  std::thread thread([&] {
    status = lowerThreadPriority();
    std::unique_lock lock(mutex);
    lowered = true;
    changed.notify_all();
    changed.wait(lock, [&] { return done; });
  });
  {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return lowered; });
  }
  const int during = testing::threadsBelowNormal();
  {
    std::lock_guard lock(mutex);
    done = true;
  }
  changed.notify_all();
  thread.join();
  ASSERT_TRUE(status) << status.error().text();
  EXPECT_EQ(during, before + 1);
}

TEST(ThreadPriority, EveryWorkerRunsBelowNormal) {
  if (!testing::priorityCanDrop()) GTEST_SKIP() << "the tests already run at the lowest priority";
  const std::string data = testing::realisticData(40 * smallBlock);
  const int before = testing::threadsBelowNormal();
  int during = -1;
  Compressed run = compress(data, planOf(smallBlock, 3, 8), {}, [&](std::size_t read) {
    if (read == 20 * smallBlock) during = testing::threadsBelowNormal();
    return std::optional<Error>();
  });
  ASSERT_TRUE(run.status) << run.status.error().text();
  EXPECT_EQ(during, before + 3);
}

}  // namespace
}  // namespace quillmore
