/*
 * Fans each log line out to the log file, standard error and, if one is set, a callback. ServerLog
 * and MainWindowLog meet in WriteServerLine, while SourceLog has its own path because it chooses
 * between two callbacks. The file write comes first, outside SinkLock; the console write and the
 * callback share that lock, so concurrent callers reach both in the same order. The setters take
 * it too, so a callback is not swapped while it runs.
 */
#include "server/core/server_log.h"

#include <cstdio>
#include <ctime>
#include <mutex>
#include <sys/time.h>

#include "server/core/log_helpers.h"

namespace quillan::server {
namespace {

std::mutex& SinkLock() {
  static std::mutex lock;
  return lock;
}
TServerLogSink& Sink() {
  static TServerLogSink sink;
  return sink;
}
TSourceLogSink& SourceSink() {
  static TSourceLogSink sink;
  return sink;
}

void WriteStandardError(std::string_view Msg) {
  timeval tv{};
  gettimeofday(&tv, nullptr);
  tm local{};
  localtime_r(&tv.tv_sec, &local);
  char stamp[64];
  // Milliseconds are cut, not rounded: 45678 microseconds print as .045.
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d.%03d ", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(tv.tv_usec / 1000));
  std::string line(stamp);
  line.append(Msg).push_back('\n');
  std::fwrite(line.data(), 1, line.size(), stderr);
}

void WriteLogFile(std::string_view Msg, bool Flush) {
  const std::string text(Msg);
  if (Flush) {
    LogMsg(text);
  } else {
    LogMsgNoFlush(text);
  }
}

// Line goes to the log file and standard error, Msg to the sink.
void WriteServerLine(std::string_view Line, std::string_view Msg, bool Flush) {
  WriteLogFile(Line, Flush);
  // The sink runs with this lock held, and std::mutex is not recursive, so a sink must not log
  // through these functions or set a sink itself.
  std::lock_guard lock(SinkLock());
  // The console copy: what a headless server's supervisor (and a test) reads.
  WriteStandardError(Line);
  if (Sink()) {
    try {
      Sink()(Msg, Flush);
    } catch (...) {
    }
  }
}

}  // namespace

void ServerLog(std::string_view Msg, bool Flush) { WriteServerLine(Msg, Msg, Flush); }

void MainWindowLog(std::string_view Msg, bool Flush) {
  std::string line = "Server: ";
  line.append(Msg);
  WriteServerLine(line, Msg, Flush);
}

void SourceLog(bool IsError, std::string_view TypeName, std::string_view SourceName, std::string_view Msg,
               std::string_view Line) {
  // IsError doubles as the flush flag, so an error line goes through LogMsg and other lines
  // through LogMsgNoFlush.
  WriteLogFile(Line, IsError);
  std::lock_guard lock(SinkLock());
  WriteStandardError(Line);
  try {
    if (SourceSink())
      SourceSink()(IsError, TypeName, SourceName, Msg);
    else if (Sink())
      Sink()(Line, IsError);
  } catch (...) {
  }
}

void SetSourceLogSink(TSourceLogSink Value) {
  std::lock_guard lock(SinkLock());
  SourceSink() = std::move(Value);
}

void SetServerLogSink(TServerLogSink Value) {
  std::lock_guard lock(SinkLock());
  Sink() = std::move(Value);
}

}  // namespace quillan::server
