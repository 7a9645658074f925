#pragma once

// TRecordGame: every received message as a line of a daily text file
// "<folder>Recordings/Recording_yyyymmdd.txt" (UTF-8, CR LF, flushed per line), and to the
// runtime window while one is bound. Window thread only.

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

#include "platform/export.h"

namespace quillan::plugins::nhl {

class QUILLAN_API TRecordGame {
 public:
  using TNow = std::function<std::chrono::system_clock::time_point()>;
  explicit TRecordGame(TNow Now = {});
  ~TRecordGame();
  TRecordGame(const TRecordGame&) = delete;
  TRecordGame& operator=(const TRecordGame&) = delete;

  // Opens the day's file when SaveGameOnFile is on; with one open already, marks a new start
  // in it. False with Error when the folder or file cannot be opened.
  bool Init(std::string& Error);
  void DeInit();
  void RecordGameMsg(std::string_view Msg);

  std::function<void(const std::string&)> OnRecordGameMsg;
  bool SaveGameOnFile = false;
  std::string GameFolder;  // ends with "/"
  bool IsOpen() const { return FFile != nullptr; }
  const std::string& FileName() const { return FFileName; }

  // "yyyy-mm-dd hh:nn:ss:zzz" local time.
  static std::string TimeText(std::chrono::system_clock::time_point Time);

 private:
  void WriteLine(const std::string& Line);
  TNow FNow;
  std::FILE* FFile = nullptr;
  std::string FFileName;
};

}  // namespace quillan::plugins::nhl
