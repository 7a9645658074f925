#pragma once

// Closed-loop load on a running server: N loopback connections, each sending a request and
// waiting for its whole reply before the next, for a fixed time; latencies as percentiles.
// Shared by the benchmarks that drive the real server program. The wire (our framed packets
// or RESP) only tells where a reply ends, so two servers compared through it are driven by
// the very same threads and system calls.

#include <pthread.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "tests/e2e/quillan_server_harness.h"

namespace quillan::bench {

using Clock = std::chrono::steady_clock;

struct TSample {
  Clock::time_point Start;
  float Us;
};

struct TLoadResult {
  double Rps = 0;
  double P50Us = 0;
  double P99Us = 0;
  double MaxUs = 0;
  Clock::time_point MaxStart{};  // when the slowest request was sent
  long Requests = 0;
  double ClientCpuUs = 0;  // CPU time of the load threads, for what the generator costs
  long BadReplies = 0;  // replies the check refused
  bool ConnectFailed = false;
  bool Failed = false;  // a send failed or a reply did not come
  std::vector<TSample> Samples;  // every request, when asked for
};

// CPU seconds Pid has used so far (all its threads, ended ones included); 0 if unknown.
inline double ProcessCpuSeconds(pid_t Pid) {
  clockid_t clock;
  timespec t{};
  if (clock_getcpuclockid(Pid, &clock) != 0 || clock_gettime(clock, &t) != 0) return 0;
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

inline double ThreadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

inline TLoadResult Percentiles(std::vector<double>& Latencies, double Seconds) {
  TLoadResult r;
  r.Requests = static_cast<long>(Latencies.size());
  if (Latencies.empty()) return r;
  std::sort(Latencies.begin(), Latencies.end());
  r.Rps = static_cast<double>(Latencies.size()) / Seconds;
  r.P50Us = Latencies[Latencies.size() / 2];
  r.P99Us = Latencies[std::min(Latencies.size() - 1, Latencies.size() * 99 / 100)];
  r.MaxUs = Latencies.back();
  return r;
}

inline double Median(std::vector<double> Values) {
  if (Values.empty()) return 0;
  std::sort(Values.begin(), Values.end());
  const std::size_t n = Values.size();
  return n % 2 == 1 ? Values[n / 2] : (Values[n / 2 - 1] + Values[n / 2]) / 2;
}

// Interleaved runs of one load as one: rate and percentiles the median over the runs, so a
// run that met a burst of outside load does not move them; the longest request of them all.
inline TLoadResult MedianOfRuns(const std::vector<TLoadResult>& Runs) {
  TLoadResult m;
  std::vector<double> rps, p50, p99;
  for (const TLoadResult& r : Runs) {
    rps.push_back(r.Rps);
    p50.push_back(r.P50Us);
    p99.push_back(r.P99Us);
    m.Requests += r.Requests;
    m.ClientCpuUs += r.ClientCpuUs;
    m.BadReplies += r.BadReplies;
    m.Failed |= r.Failed;
    m.ConnectFailed |= r.ConnectFailed;
    if (r.MaxUs > m.MaxUs) {
      m.MaxUs = r.MaxUs;
      m.MaxStart = r.MaxStart;
    }
  }
  m.Rps = Median(rps);
  m.P50Us = Median(p50);
  m.P99Us = Median(p99);
  return m;
}

// " (low-high, N rounds)" of the rounds' ratios, for the line that prints their median.
inline std::string RoundsRange(const std::vector<double>& Ratios) {
  if (Ratios.empty()) return "";
  char text[64];
  std::snprintf(text, sizeof text, " (%.2f-%.2f, %zu rounds)", *std::min_element(Ratios.begin(), Ratios.end()),
                *std::max_element(Ratios.begin(), Ratios.end()), Ratios.size());
  return text;
}

// Where the first whole reply in the bytes read so far ends, 0 while it is incomplete, and
// how many leading bytes are framing rather than the reply's text.
struct TWire {
  std::size_t (*ReplyLength)(std::string_view Bytes);
  std::size_t TextOffset;
};

// Our packets: 8 hexadecimal digits of size, CR LF, the document.
inline std::size_t FramedReplyLength(std::string_view Bytes) {
  if (Bytes.size() < 10) return 0;
  std::size_t size = 0;
  for (std::size_t i = 0; i < 8; ++i) {
    const char d = Bytes[i];
    size = size * 16 + static_cast<std::size_t>(d <= '9' ? d - '0' : (d | 0x20) - 'a' + 10);
  }
  return Bytes.size() >= 10 + size ? 10 + size : 0;
}

// RESP: a line "<kind><number>" then, for a bulk string, that many bytes and CR LF; an array
// is followed by that many replies. Other kinds are the line alone.
inline std::size_t RespReplyLength(std::string_view Bytes) {
  std::size_t pos = 0;
  long pending = 1;
  while (pending > 0) {
    if (pos >= Bytes.size()) return 0;
    const void* cr = std::memchr(Bytes.data() + pos, '\r', Bytes.size() - pos);
    if (cr == nullptr) return 0;
    const std::size_t eol = static_cast<std::size_t>(static_cast<const char*>(cr) - Bytes.data());
    if (eol + 1 >= Bytes.size()) return 0;
    const char kind = Bytes[pos];
    long n = 0;
    bool negative = false;
    for (std::size_t i = pos + 1; i < eol; ++i) {
      if (Bytes[i] == '-') negative = true;
      else n = n * 10 + (Bytes[i] - '0');
    }
    if (negative) n = -n;
    pos = eol + 2;
    --pending;
    if (kind == '$' && n >= 0) {
      if (Bytes.size() < pos + static_cast<std::size_t>(n) + 2) return 0;
      pos += static_cast<std::size_t>(n) + 2;
    } else if (kind == '*' && n > 0) {
      pending += n;
    }
  }
  return pos;
}

// A RESP command as an array of bulk strings.
inline std::string RespCommand(const std::vector<std::string>& Words) {
  std::string out = "*" + std::to_string(Words.size()) + "\r\n";
  for (const std::string& w : Words) out += "$" + std::to_string(w.size()) + "\r\n" + w + "\r\n";
  return out;
}

inline constexpr TWire kFramedWire{FramedReplyLength, 10};
inline constexpr TWire kRespWire{RespReplyLength, 0};

// Judges one reply (its text, without framing) to request Index.
using TReplyCheck = std::function<bool(std::size_t Index, const std::string& Reply)>;

// Clients connections to Port kept open across runs, so that runs can alternate between
// servers without the connection set-up (and the server's per-connection threads) landing in
// another server's run. Threads 0 gives each connection its own thread, which blocks in recv;
// otherwise each of Threads threads owns every Threads-th connection and waits in epoll.
class TClosedLoop {
 public:
  TClosedLoop(std::uint16_t Port, int Clients, int Threads, const TWire& Wire = kFramedWire) : FWire(Wire) {
    FThreads = Threads <= 0 ? Clients : std::min(Threads, Clients);
    for (int i = 0; i < Clients; ++i) {
      auto c = std::make_unique<e2e::TProtocolClient>();
      if (!c->Connect(Port)) {
        FConnectFailed = true;
        break;
      }
      // A reply that never comes ends the wait of a blocked thread.
      timeval timeout{10, 0};
      setsockopt(c->Handle(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
      FConnections.push_back(std::move(c));
    }
  }
  bool Connected() const { return !FConnectFailed; }
  int Threads() const { return FThreads; }
  int Clients() const { return static_cast<int>(FConnections.size()); }

  // Each connection cycles through Requests (already encoded; connection c starts at c * 7 so
  // they spread over the list), sending no new one after Seconds; every request sent is
  // waited for and counted. KeepSamples keeps each request's start and latency.
  TLoadResult Run(const std::vector<std::string>& Requests, double Seconds, const TReplyCheck& Check = {},
                  bool KeepSamples = false) {
    TLoadResult r;
    if (FConnectFailed || FConnections.empty()) {
      r.ConnectFailed = true;
      return r;
    }
    std::vector<TPerThread> perThread(static_cast<std::size_t>(FThreads));
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < FThreads; ++t) {
      threads.emplace_back([&, t] {
        pthread_setname_np(pthread_self(), "bench-client");
        TPerThread& mine = perThread[static_cast<std::size_t>(t)];
        mine.Latencies.reserve(100000);
        std::vector<TConnection> owned;
        for (std::size_t c = static_cast<std::size_t>(t); c < FConnections.size(); c += static_cast<std::size_t>(FThreads))
          owned.push_back({FConnections[c].get(), FConnections[c]->Handle(), (c * 7) % Requests.size(), {}});
        ++ready;
        while (!go) std::this_thread::yield();
        const double cpuStart = ThreadCpuSeconds();
        const Clock::time_point end =
            Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(Seconds));
        if (owned.size() == 1)
          RunOne(owned[0], Requests, end, Check, KeepSamples, mine);
        else
          RunMany(owned, Requests, end, Check, KeepSamples, mine);
        mine.CpuSeconds = ThreadCpuSeconds() - cpuStart;
      });
    }
    while (ready < FThreads) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const auto start = Clock::now();
    go = true;
    for (auto& t : threads) t.join();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // Latencies, samples and the slowest request of every thread, as one.
    std::vector<double> all;
    TPerThread total;
    for (auto& p : perThread) {
      all.insert(all.end(), p.Latencies.begin(), p.Latencies.end());
      total.Samples.insert(total.Samples.end(), p.Samples.begin(), p.Samples.end());
      if (p.MaxUs > total.MaxUs) {
        total.MaxUs = p.MaxUs;
        total.MaxStart = p.MaxStart;
      }
      total.Bad += p.Bad;
      total.Failed |= p.Failed;
      total.CpuSeconds += p.CpuSeconds;
    }
    r = Percentiles(all, seconds);
    r.Samples = std::move(total.Samples);
    r.MaxStart = total.MaxStart;
    r.ClientCpuUs = total.CpuSeconds * 1e6;
    r.BadReplies = total.Bad;
    r.Failed = total.Failed;
    // A connection that failed may hold a reply half read: later runs would misread it.
    if (total.Failed) FConnectFailed = true;
    return r;
  }

 private:
  struct TConnection {
    e2e::TProtocolClient* Client;
    int Socket;
    std::size_t Index;  // of the request under way
    std::string In;
    Clock::time_point Start{};
    bool Waiting = false;
  };
  struct TPerThread {
    std::vector<double> Latencies;
    std::vector<TSample> Samples;
    double MaxUs = 0;
    Clock::time_point MaxStart{};
    long Bad = 0;
    bool Failed = false;
    double CpuSeconds = 0;
  };

  // Appends what one recv brings; false on close, error or (blocking) time-out.
  static bool ReadSome(TConnection& C, int Flags) {
    thread_local char buffer[65536];
    const ssize_t n = recv(C.Socket, buffer, sizeof buffer, Flags);
    if (n > 0) C.In.append(buffer, static_cast<std::size_t>(n));
    return n > 0 || (n < 0 && (Flags & MSG_DONTWAIT) != 0 && errno == EAGAIN);
  }

  // Records the whole reply at the front of C.In, if it has all arrived; true when it had.
  bool TakeReply(TConnection& C, const std::vector<std::string>& Requests, const TReplyCheck& Check, bool KeepSamples,
                 TPerThread& Mine) {
    const std::size_t length = FWire.ReplyLength(C.In);
    if (length == 0) return false;
    const double us = std::chrono::duration<double, std::micro>(Clock::now() - C.Start).count();
    Mine.Latencies.push_back(us);
    if (KeepSamples) Mine.Samples.push_back({C.Start, static_cast<float>(us)});
    if (us > Mine.MaxUs) {
      Mine.MaxUs = us;
      Mine.MaxStart = C.Start;
    }
    if (Check && !Check(C.Index, C.In.substr(FWire.TextOffset, length - FWire.TextOffset))) ++Mine.Bad;
    C.In.erase(0, length);
    C.Waiting = false;
    if (++C.Index == Requests.size()) C.Index = 0;
    return true;
  }

  bool SendNext(TConnection& C, const std::vector<std::string>& Requests) {
    C.Start = Clock::now();
    C.Waiting = true;
    return C.Client->SendRaw(Requests[C.Index]);
  }

  // One connection: send, then block in recv until the reply is whole.
  void RunOne(TConnection& C, const std::vector<std::string>& Requests, Clock::time_point End,
              const TReplyCheck& Check, bool KeepSamples, TPerThread& Mine) {
    while (Clock::now() < End) {
      if (!SendNext(C, Requests)) {
        Mine.Failed = true;
        return;
      }
      do {
        if (!ReadSome(C, 0)) {
          Mine.Failed = true;
          return;
        }
      } while (!TakeReply(C, Requests, Check, KeepSamples, Mine));
    }
  }

  // Several connections: one epoll wait serves every connection whose reply has come.
  void RunMany(std::vector<TConnection>& Owned, const std::vector<std::string>& Requests, Clock::time_point End,
               const TReplyCheck& Check, bool KeepSamples, TPerThread& Mine) {
    const int ep = epoll_create1(EPOLL_CLOEXEC);
    for (std::size_t i = 0; i < Owned.size(); ++i) {
      epoll_event ev{};
      ev.events = EPOLLIN;
      ev.data.u64 = i;
      epoll_ctl(ep, EPOLL_CTL_ADD, Owned[i].Socket, &ev);
      if (!SendNext(Owned[i], Requests)) Mine.Failed = true;
    }
    std::size_t waiting = Owned.size();
    auto lastProgress = Clock::now();
    epoll_event events[64];
    // Bounded: ends when every sent request is answered, or 10 s pass without a reply.
    while (waiting > 0 && !Mine.Failed) {
      const int n = epoll_wait(ep, events, 64, 100);
      if (n <= 0) {
        if (Clock::now() - lastProgress > std::chrono::seconds(10)) Mine.Failed = true;
        continue;
      }
      for (int e = 0; e < n; ++e) {
        TConnection& c = Owned[events[e].data.u64];
        if (!ReadSome(c, MSG_DONTWAIT)) {
          Mine.Failed = true;
          break;
        }
        if (!c.Waiting || !TakeReply(c, Requests, Check, KeepSamples, Mine)) continue;
        lastProgress = Clock::now();
        if (lastProgress < End) {
          if (!SendNext(c, Requests)) Mine.Failed = true;
        } else {
          --waiting;
        }
      }
    }
    close(ep);
  }

  TWire FWire;
  int FThreads = 1;
  bool FConnectFailed = false;
  std::vector<std::unique_ptr<e2e::TProtocolClient>> FConnections;
};

// Many logged-in connections, read by a few threads each waiting in epoll on its share, so
// that reading is not what a fan-out's spread measures. Each connection counts its "quills"
// replies and its "c" pushes, with the time each push was read; a connection the server
// closed is marked as such.
class TPushReceivers {
 public:
  // MaxPushes: how many receipt times each connection keeps (those of later pushes are not).
  explicit TPushReceivers(int MaxPushes, int Threads = 16) : FMaxPushes(MaxPushes) {
    for (int t = 0; t < Threads; ++t) {
      const int ep = epoll_create1(EPOLL_CLOEXEC);
      FEpolls.push_back(ep);
      FThreads.emplace_back([this, ep] { Run(ep); });
    }
  }
  ~TPushReceivers() {
    FStop = true;
    for (auto& t : FThreads) t.join();
    for (int ep : FEpolls) close(ep);
    for (auto& r : FReceivers) close(r->Socket);
  }
  TPushReceivers(const TPushReceivers&) = delete;
  TPushReceivers& operator=(const TPushReceivers&) = delete;

  // Takes a connected socket (closed with this object); its index.
  int Add(int Socket) {
    auto r = std::make_unique<TReceiver>();
    r->Socket = Socket;
    r->Receipts.resize(static_cast<std::size_t>(FMaxPushes));
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.ptr = r.get();
    epoll_ctl(FEpolls[FReceivers.size() % FEpolls.size()], EPOLL_CTL_ADD, Socket, &ev);
    FReceivers.push_back(std::move(r));
    return static_cast<int>(FReceivers.size()) - 1;
  }
  int Count() const { return static_cast<int>(FReceivers.size()); }
  int LoggedIn() const {
    return static_cast<int>(std::count_if(FReceivers.begin(), FReceivers.end(), [](const auto& r) { return r->Quills.load() > 0; }));
  }
  int Closed() const {
    return static_cast<int>(std::count_if(FReceivers.begin(), FReceivers.end(), [](const auto& r) { return r->Closed.load(); }));
  }
  // How many pushes each connection has read so far.
  std::vector<int> PushCounts() const {
    std::vector<int> counts;
    for (const auto& r : FReceivers) counts.push_back(r->Pushes.load());
    return counts;
  }
  // Waits until every connection logged in has read a push beyond Before (the counts taken
  // earlier), at most Timeout; false when one has not.
  bool WaitForPush(const std::vector<int>& Before, std::chrono::milliseconds Timeout) const {
    const Clock::time_point end = Clock::now() + Timeout;
    while (PushedTo(Before) < LoggedIn()) {
      if (Clock::now() >= end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }
  // How many connections logged in have read a push beyond Before.
  int PushedTo(const std::vector<int>& Before) const {
    int count = 0;
    for (std::size_t i = 0; i < FReceivers.size(); ++i)
      count += FReceivers[i]->Quills.load() > 0 && FReceivers[i]->Pushes.load() > Before[i];
    return count;
  }
  // The first and the last receipt, among the connections, of the first push each read
  // beyond Before.
  std::pair<Clock::time_point, Clock::time_point> PushSpan(const std::vector<int>& Before) const {
    std::pair<Clock::time_point, Clock::time_point> span{Clock::time_point::max(), Clock::time_point::min()};
    for (std::size_t i = 0; i < FReceivers.size(); ++i) {
      const TReceiver& r = *FReceivers[i];
      if (r.Pushes.load() <= Before[i] || Before[i] >= FMaxPushes) continue;
      const Clock::time_point at = r.Receipts[static_cast<std::size_t>(Before[i])];
      span.first = std::min(span.first, at);
      span.second = std::max(span.second, at);
    }
    return span;
  }

 private:
  struct TReceiver {
    int Socket = -1;
    std::string In;
    std::atomic<int> Quills{0};
    std::atomic<int> Pushes{0};
    std::atomic<bool> Closed{false};
    std::vector<Clock::time_point> Receipts;
  };

  void Run(int Ep) {
    pthread_setname_np(pthread_self(), "bench-pushes");
    epoll_event events[64];
    char buffer[4096];
    // Bounded: each wait is at most 20 ms, and the owner stops the loop.
    while (!FStop) {
      const int n = epoll_wait(Ep, events, 64, 20);
      const Clock::time_point now = Clock::now();
      for (int e = 0; e < n; ++e) {
        TReceiver& r = *static_cast<TReceiver*>(events[e].data.ptr);
        // One read per readiness: what is left is reported again.
        const ssize_t got = recv(r.Socket, buffer, sizeof buffer, MSG_DONTWAIT);
        if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) {
          epoll_ctl(Ep, EPOLL_CTL_DEL, r.Socket, nullptr);
          r.Closed = true;
          continue;
        }
        if (got > 0) r.In.append(buffer, static_cast<std::size_t>(got));
        // Whole messages: 8 hexadecimal digits, CR LF, the document.
        while (const std::size_t length = FramedReplyLength(r.In)) {
          if (r.In.compare(10, 16, "<packet type=\"c\"") == 0) {
            const int k = r.Pushes.load();
            if (k < FMaxPushes) r.Receipts[static_cast<std::size_t>(k)] = now;
            r.Pushes.store(k + 1);
          } else if (r.In.compare(10, 21, "<packet type=\"quills\"") == 0) {
            r.Quills.store(r.Quills.load() + 1);
          }
          r.In.erase(0, length);
        }
      }
    }
  }

  int FMaxPushes;
  std::atomic<bool> FStop{false};
  std::vector<int> FEpolls;
  std::vector<std::thread> FThreads;
  std::vector<std::unique_ptr<TReceiver>> FReceivers;
};

// Clients connections made for this run alone, each with its own thread, cycling through
// Framed (already framed requests) for Seconds.
inline TLoadResult RunClosedLoop(std::uint16_t Port, int Clients, const std::vector<std::string>& Framed, double Seconds,
                                 const TReplyCheck& Check = {}, bool KeepSamples = false) {
  TClosedLoop load(Port, Clients, 0);
  return load.Run(Framed, Seconds, Check, KeepSamples);
}

}  // namespace quillan::bench
