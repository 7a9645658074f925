/*
 * Stamps each message with local time, hands the line to a listener and appends it to a text file
 * named for the day. Init opens the file, RecordGameMsg writes to it, and DeInit, also run by the
 * destructor, closes it. The name is worked out only when no file is open, so a recording running
 * past midnight stays in the file it began in.
 */
#include "plugins/NHLHitsQuill/nhl_record_game.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>

namespace quillan::plugins::nhl {

namespace {

std::tm LocalParts(std::chrono::system_clock::time_point Time, int& Ms) {
  const std::time_t t = std::chrono::system_clock::to_time_t(Time);
  std::tm tm{};
  localtime_r(&t, &tm);
  Ms = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(Time.time_since_epoch()).count() % 1000);
  // A remainder takes the sign of its dividend, so times before 1970 can give -250, which becomes
  // 750.
  if (Ms < 0) Ms += 1000;
  return tm;
}

}  // namespace

TRecordGame::TRecordGame(TNow Now) : FNow(Now ? std::move(Now) : TNow([] { return std::chrono::system_clock::now(); })) {}

TRecordGame::~TRecordGame() { DeInit(); }

std::string TRecordGame::TimeText(std::chrono::system_clock::time_point Time) {
  int ms = 0;
  const std::tm tm = LocalParts(Time, ms);
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d:%03d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec, ms);
  return text;
}

bool TRecordGame::Init(std::string& Error) {
  if (!SaveGameOnFile) return true;
  const auto now = FNow();
  if (FFile != nullptr) {
    WriteLine("Game recording initiated at " + TimeText(now));
    return true;
  }
  if (GameFolder.empty()) {
    Error = "no folder for recordings";
    return false;
  }
  const std::string folder = GameFolder + "Recordings/";
  // With ec nothing is thrown; a folder that could not be made shows up as a failed fopen below.
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  int ms = 0;
  const std::tm tm = LocalParts(now, ms);
  char name[40];
  std::snprintf(name, sizeof name, "Recording_%04d%02d%02d.txt", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
  FFileName = folder + name;
  // Append mode keeps the day's earlier recordings.
  FFile = std::fopen(FFileName.c_str(), "ab");
  if (FFile == nullptr) {
    Error = "cannot open " + FFileName + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

void TRecordGame::DeInit() {
  if (FFile != nullptr) std::fclose(FFile);
  FFile = nullptr;
}

void TRecordGame::WriteLine(const std::string& Line) {
  if (FFile == nullptr) return;
  std::fwrite(Line.data(), 1, Line.size(), FFile);
  std::fwrite("\r\n", 1, 2, FFile);
  std::fflush(FFile);
}

void TRecordGame::RecordGameMsg(std::string_view Msg) {
  std::string line = TimeText(FNow());
  line += "> ";
  line += Msg;
  // The listener gets the line even when saving is off.
  if (OnRecordGameMsg) OnRecordGameMsg(line);
  if (SaveGameOnFile) WriteLine(line);
}

}  // namespace quillan::plugins::nhl
