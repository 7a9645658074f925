// The directory message queue: a batch of messages of 1 KB and of 256 KB written, then
// peeked and received by a reader (messages/s), and one message's drop-to-delivery time to
// a reader already waiting; next to bare write, rename, read and unlink of the same files.
//
// Aim: within 2x of the bare file operations. The drop-to-delivery time of ours also holds
// the wake-up of a waiting reader (the folder watch's thread, then the reader's), which the
// bare sequence, written and read by one thread, does not pay.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "bench/bench_ratios.h"
#include "foundation/message_queue/message_queue.h"

namespace {

using namespace quillan::foundation;

// Compares a folder-backed message queue with direct file calls in two shapes: 64 messages written
// and then consumed on one thread, and one message per iteration with a second thread involved.
// The queue works in Folder() and the bare variants in a sibling with the suffix "-bare", so
// neither meets the other's files. Both lie under one temporary root, which main removes after the
// last benchmark.
constexpr int kBatch = 64;

const std::string& Folder() {
  static const std::string folder = [] {
    char name[] = "/tmp/quillan-bench-mq-XXXXXX";
    // Only the root is created here; the "queue" subfolder is just named, and its parent is what
    // main deletes.
    return std::string(::mkdtemp(name)) + "/queue";
  }();
  return folder;
}

void BatchOurs(benchmark::State& State) {
  const std::string body(static_cast<std::size_t>(State.range(0)), 'x');
  TMessageQueue queue;
  std::string error;
  queue.OpenFolder(Folder(), error);
  for (auto _ : State) {
    for (int i = 0; i < kBatch; ++i) SendQueueMessage(Folder(), "stats", body, error);
    TQueueMessage m;
    // A message is received only after a successful peek, and the first failed peek ends the batch
    // instead of retrying.
    for (int i = 0; i < kBatch && queue.PeekCurrent(m, 1000); ++i) queue.ReceiveCurrent(m);
  }
  State.SetItemsProcessed(State.iterations() * kBatch);
}

void WriteFile(const std::string& Path, const std::string& Data) {
  const int fd = ::open(Path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (::write(fd, Data.data(), Data.size()) < 0) std::perror("write");
  ::close(fd);
}

std::string ReadFile(const std::string& Path) {
  // The buffer exceeds the largest payload, 262,144 + 6 bytes, so one read can take the whole file
  // and the next returns 0 and ends the loop. A negative result ends it too, returning what was
  // read so far.
  std::string data(1 << 20, '\0'), out;
  const int fd = ::open(Path.c_str(), O_RDONLY | O_CLOEXEC);
  for (ssize_t n; (n = ::read(fd, data.data(), data.size())) > 0;) out.append(data.data(), static_cast<std::size_t>(n));
  ::close(fd);
  return out;
}

void BatchBare(benchmark::State& State) {
  const std::string data = "stats\n" + std::string(static_cast<std::size_t>(State.range(0)), 'x');
  const std::string folder = Folder() + "-bare";
  std::filesystem::create_directories(folder + "/tmp");
  for (auto _ : State) {
    for (int i = 0; i < kBatch; ++i) {
      const std::string name = std::to_string(i);
      // Written under tmp and then renamed within the same file system, so a name in the main
      // folder appears only once its writing is over.
      WriteFile(folder + "/tmp/" + name, data);
      ::rename((folder + "/tmp/" + name).c_str(), (folder + "/" + name).c_str());
    }
    for (int i = 0; i < kBatch; ++i) {
      const std::string path = folder + "/" + std::to_string(i);
      benchmark::DoNotOptimize(ReadFile(path));
      ::unlink(path.c_str());
    }
  }
  State.SetItemsProcessed(State.iterations() * kBatch);
}

void LatencyOurs(benchmark::State& State) {
  const std::string body(static_cast<std::size_t>(State.range(0)), 'x');
  TMessageQueue queue;
  std::string error;
  queue.OpenFolder(Folder(), error);
  for (auto _ : State) {
    std::atomic<bool> waiting{false};
    std::thread reader([&] {
      TQueueMessage m;
      // Raised just before the peek, so it tells the sender that the thread is running, not that
      // it is already blocked.
      waiting = true;
      if (queue.PeekCurrent(m, 5000)) queue.ReceiveCurrent(m);
    });
    while (!waiting) std::this_thread::yield();
    SendQueueMessage(Folder(), "stats", body, error);
    // Joining ends the iteration, so the time includes starting and finishing the thread. It also
    // keeps the flag and the queue alive for as long as the reader uses them.
    reader.join();
  }
}

void LatencyBare(benchmark::State& State) {
  const std::string data = "stats\n" + std::string(static_cast<std::size_t>(State.range(0)), 'x');
  const std::string folder = Folder() + "-bare";
  std::filesystem::create_directories(folder + "/tmp");
  for (auto _ : State) {
    // This thread does no file work; it makes the bare variant pay for a thread start and join as
    // well.
    std::thread reader([&] {
      benchmark::DoNotOptimize(data.size());
    });
    WriteFile(folder + "/tmp/one", data);
    ::rename((folder + "/tmp/one").c_str(), (folder + "/one").c_str());
    reader.join();
    benchmark::DoNotOptimize(ReadFile(folder + "/one"));
    ::unlink((folder + "/one").c_str());
  }
}

}  // namespace

BENCHMARK(BatchOurs)->Name("message_queue_1k/ours")->Arg(1024);
BENCHMARK(BatchBare)->Name("message_queue_1k/bare_files")->Arg(1024);
BENCHMARK(BatchOurs)->Name("message_queue_256k/ours")->Arg(256 * 1024);
BENCHMARK(BatchBare)->Name("message_queue_256k/bare_files")->Arg(256 * 1024);
// Wall time is needed here because the default CPU time of the main thread would leave out the
// time it spends blocked in join.
BENCHMARK(LatencyOurs)->Name("message_queue_latency_1k/ours")->Arg(1024)->UseRealTime();
BENCHMARK(LatencyBare)->Name("message_queue_latency_1k/bare_files")->Arg(1024)->UseRealTime();
BENCHMARK(LatencyOurs)->Name("message_queue_latency_256k/ours")->Arg(256 * 1024)->UseRealTime();
BENCHMARK(LatencyBare)->Name("message_queue_latency_256k/bare_files")->Arg(256 * 1024)->UseRealTime();

int main(int argc, char** argv) {
  std::printf("Aim: time ratio vs bare_files at most 2\n");
  const int result = quillan::bench::RunWithRatios(argc, argv);
  std::error_code ec;
  // Runs after the benchmarks have returned, and the error code overload keeps a failed removal
  // from throwing and losing their result.
  std::filesystem::remove_all(std::filesystem::path(Folder()).parent_path(), ec);
  return result;
}
