#pragma once

// Closed-loop protocol load on a running server: N loopback clients, each sending a request
// and waiting for its reply, for a fixed time; latencies as percentiles. Shared by the
// benchmarks that drive the real server program.

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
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
  long BadReplies = 0;  // replies the check refused
  bool ConnectFailed = false;
  bool Failed = false;  // a send failed or a reply did not come
  std::vector<TSample> Samples;  // every request, when asked for
};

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

// Judges one reply to Framed[Index].
using TReplyCheck = std::function<bool(std::size_t Index, const std::string& Reply)>;

// Clients connections, each cycling through Framed (already framed requests; client t starts
// at t * 7 so they spread over the list) for Seconds. KeepSamples keeps each request's start
// and latency.
inline TLoadResult RunClosedLoop(std::uint16_t Port, int Clients, const std::vector<std::string>& Framed, double Seconds,
                                 const TReplyCheck& Check = {}, bool KeepSamples = false) {
  struct TPerThread {
    std::vector<double> Latencies;
    std::vector<TSample> Samples;
    double MaxUs = 0;
    Clock::time_point MaxStart{};
    long Bad = 0;
  };
  std::vector<TPerThread> perThread(static_cast<size_t>(Clients));
  std::atomic<int> ready{0};
  std::atomic<bool> go{false}, failed{false}, connectFailed{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < Clients; ++t) {
    threads.emplace_back([&, t] {
      pthread_setname_np(pthread_self(), "bench-client");
      e2e::TProtocolClient client;
      const bool connected = client.Connect(Port);
      ++ready;
      while (!go) std::this_thread::yield();
      const auto end = Clock::now() + std::chrono::duration<double>(Seconds);
      TPerThread& mine = perThread[static_cast<size_t>(t)];
      mine.Latencies.reserve(200000);
      std::string text;
      if (!connected) {
        connectFailed = true;
        return;
      }
      std::size_t index = (static_cast<std::size_t>(t) * 7) % Framed.size();
      while (Clock::now() < end) {
        const auto start = Clock::now();
        if (!client.SendRaw(Framed[index]) || !client.ReceiveText(text, 10000)) {
          failed = true;
          return;
        }
        const double us = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
        mine.Latencies.push_back(us);
        if (KeepSamples) mine.Samples.push_back({start, static_cast<float>(us)});
        if (us > mine.MaxUs) {
          mine.MaxUs = us;
          mine.MaxStart = start;
        }
        if (Check && !Check(index, text)) ++mine.Bad;
        if (++index == Framed.size()) index = 0;
      }
    });
  }
  while (ready < Clients) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const auto start = Clock::now();
  go = true;
  for (auto& t : threads) t.join();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::vector<double> all;
  TLoadResult worst;
  long bad = 0;
  for (auto& p : perThread) {
    all.insert(all.end(), p.Latencies.begin(), p.Latencies.end());
    if (p.MaxUs > worst.MaxUs) {
      worst.MaxUs = p.MaxUs;
      worst.MaxStart = p.MaxStart;
    }
    bad += p.Bad;
  }
  TLoadResult r = Percentiles(all, seconds);
  for (auto& p : perThread) r.Samples.insert(r.Samples.end(), p.Samples.begin(), p.Samples.end());
  r.MaxStart = worst.MaxStart;
  r.BadReplies = bad;
  r.Failed = failed;
  r.ConnectFailed = connectFailed;
  return r;
}

}  // namespace quillan::bench
