#pragma once

// The long-lived GET of a live stream on a reader thread of its own: a libcurl multi
// transfer whose body bytes go to OnBytes as they arrive (2xx responses only). Stop wakes
// the transfer at once (curl_multi_wakeup), so an idle stream never holds it up.
//
// Redirects are followed here, at most five, to https only; the key header goes only to
// the host of the first URL. TLS 1.2 or later with the peer verified; http and https only.

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "platform/export.h"

namespace quillan::plugins::genius {

class QUILLAN_API TLiveStream {
 public:
  using TBytes = std::function<void(std::string_view Bytes)>;
  // Why the transfer ended: "" after Stop, else the reason (status, transport error, end).
  using TEnded = std::function<void(const std::string& Reason)>;

  TLiveStream() = default;
  ~TLiveStream() { Stop(); }
  TLiveStream(const TLiveStream&) = delete;
  TLiveStream& operator=(const TLiveStream&) = delete;

  // Stops a running transfer, then starts one on a new thread.
  void Start(std::string URL, std::string KeyHeader, std::string Key, TBytes OnBytes, TEnded OnEnded);
  // Asks the transfer to end; from any thread, also from OnBytes.
  void RequestStop();
  // RequestStop, then waits for the thread (never from the reader thread).
  void Stop();
  bool Running() const { return FRunning.load(); }

 private:
  void Execute(std::string URL, std::string KeyHeader, std::string Key);

  std::mutex FLock;  // FMulti and the thread
  void* FMulti = nullptr;
  std::thread FThread;
  std::atomic<bool> FStop{false};
  std::atomic<bool> FRunning{false};
  TBytes FOnBytes;
  TEnded FOnEnded;
};

}  // namespace quillan::plugins::genius
