#pragma once

// Recording of stream messages (one file per message) and their replay: the file list,
// the replay clock and the feeding of the parser, without any window.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/tick_clock.h"
#include "foundation/timer_thread.h"

namespace quillan::plugins::nba {

// Part of a recording name: every character outside [A-Za-z0-9-] dropped.
std::string RecordingNamePart(std::string_view Text);

// Writes Msg (UTF-8 as received) as Folder + game + "_" + type + "_" + ms + "_" + n +
// ".json", n the first counter from 1 whose file does not exist, created exclusively.
// The file name written, empty on failure.
std::string RecordMessageFile(const std::string& Folder, const std::string& MatchID, const std::string& Type,
                              const std::string& Msg, const std::function<std::int64_t()>& ElapsedMs);

// A recorded file's text as UTF-8: UTF-8 as it stands, else read as Windows-1252.
std::string ReadRecordedText(const std::string& Path);

struct TPlaybackFile {
  std::int64_t PlaybackTime = 0;
  std::string EventType;
  std::string Filename;
  bool Played = false;
};

// The replay: plays the recorded files of a folder with their recorded spacing.
class TNBAReplay {
 public:
  explicit TNBAReplay(foundation::TTickClock& Clock = foundation::TTickClock::Default());
  ~TNBAReplay();
  TNBAReplay(const TNBAReplay&) = delete;
  TNBAReplay& operator=(const TNBAReplay&) = delete;

  // Receives each played message (on the replay's timer thread, or the caller of Tick).
  void SetOnMessage(std::function<void(const std::string&)> OnMessage);
  void LoadFiles(const std::string& Folder, bool SlowPlayEvents);
  std::vector<TPlaybackFile> Files();
  void Start();  // runs the replay's own 10 ms timer
  void Stop();
  void Reset();
  bool Running();
  std::int64_t ElapsedMs();
  // Plays every file that is due; the timer calls it.
  void Tick();

 private:
  foundation::TTickClock& FClock;
  std::mutex FPlayLock;  // one Tick at a time, so messages play in order
  std::mutex FLock;      // files, index, times, handler
  std::vector<TPlaybackFile> FFiles;
  std::size_t FPlaybackIndex = 0;
  std::int64_t FStartTime = 0;
  std::int64_t FOffset = 0;
  bool FRunning = false;
  std::string FFolder;
  bool FSlow = false;
  std::function<void(const std::string&)> FOnMessage;
  std::unique_ptr<foundation::TTimerThread> FTimer;
};

}  // namespace quillan::plugins::nba
