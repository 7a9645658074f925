#pragma once

// A host's wrapper for tests of file sources: records every change report and log line,
// and waits (bounded) for what a source's own threads will report.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "contract/quillan_interfaces.h"

namespace quillan::plugins::testing {

struct TLogLine {
  bool IsError;
  std::string Text;
};

class TRecordingWrapper final : public contract::TNonRefCountedObject<contract::IQuillanWrapper> {
 public:
  void DataChanged(std::string_view Table) override {
    std::lock_guard lock(FLock);
    FChanges.emplace_back(Table);
    FSignal.notify_all();
  }
  void AddLogMessage(bool IsError, std::string_view Msg) override {
    std::lock_guard lock(FLock);
    FLog.push_back({IsError, std::string(Msg)});
    FSignal.notify_all();
  }
  bool LockFactory() override { return true; }
  bool UnlockFactory() override { return true; }
  std::string GetSourceName() override { return "test"; }

  std::vector<std::string> Changes() {
    std::lock_guard lock(FLock);
    return FChanges;
  }
  std::vector<TLogLine> Log() {
    std::lock_guard lock(FLock);
    return FLog;
  }
  bool HasLog(std::string_view Text, bool IsError) {
    std::lock_guard lock(FLock);
    for (const auto& line : FLog)
      if (line.Text == Text && line.IsError == IsError) return true;
    return false;
  }
  std::size_t ChangeCount() {
    std::lock_guard lock(FLock);
    return FChanges.size();
  }
  // Waits until Count change reports have arrived in all; false after Timeout.
  bool WaitForChanges(std::size_t Count, std::chrono::milliseconds Timeout = std::chrono::seconds(10)) {
    std::unique_lock lock(FLock);
    return FSignal.wait_for(lock, Timeout, [&] { return FChanges.size() >= Count; });
  }
  // Waits until a log line contains Text; false after Timeout.
  bool WaitForLog(std::string_view Text, std::chrono::milliseconds Timeout = std::chrono::seconds(10)) {
    return WaitForLogs(Text, 1, Timeout);
  }
  // Waits until Count log lines contain Text; false after Timeout.
  bool WaitForLogs(std::string_view Text, std::size_t Count,
                   std::chrono::milliseconds Timeout = std::chrono::seconds(10)) {
    std::unique_lock lock(FLock);
    return FSignal.wait_for(lock, Timeout, [&] {
      std::size_t found = 0;
      for (const auto& line : FLog)
        if (line.Text.find(Text) != std::string::npos) ++found;
      return found >= Count;
    });
  }

 private:
  std::mutex FLock;
  std::condition_variable FSignal;
  std::vector<std::string> FChanges;
  std::vector<TLogLine> FLog;
};

}  // namespace quillan::plugins::testing
