/*
 * Stores each stream message in a file of its own and later plays such files back through a
 * handler. The recorder puts a type and an elapsed time into the file name; the replay reads both
 * back from there, sorts by time and hands a file over once its time has passed on the replay
 * clock. That clock is a saved offset plus the time since the last Start, so it stands still while
 * stopped. Files, index and times share one lock, and a second one, held for a whole tick, keeps
 * messages in order.
 */
#include "plugins/NBAQuill/nba_recording.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/code_page.h"

namespace quillan::plugins::nba {

namespace fs = std::filesystem;

namespace {

// write may accept only part of the text, so the loop goes on from what was taken. A call
// interrupted by a signal is repeated; a return of 0 counts as failure, or the loop could spin.
bool WriteAll(int Fd, const std::string& Text) {
  std::size_t done = 0;
  while (done < Text.size()) {
    const ssize_t n = ::write(Fd, Text.data() + done, Text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool ValidUtf8(std::string_view Text) {
  std::size_t i = 0;
  while (i < Text.size()) {
    const unsigned char c = static_cast<unsigned char>(Text[i]);
    // The lead byte gives the length of the sequence; 0 marks a byte that cannot start one, such
    // as 0x80, 0xC0 or 0xF5.
    const std::size_t len = c < 0x80 ? 1 : (c >= 0xC2 && c < 0xE0) ? 2 : (c >= 0xE0 && c < 0xF0) ? 3
                          : (c >= 0xF0 && c < 0xF5) ? 4 : 0;
    if (len == 0 || i + len > Text.size()) return false;
    for (std::size_t k = 1; k < len; ++k)
      if ((static_cast<unsigned char>(Text[i + k]) & 0xC0) != 0x80) return false;
    i += len;
  }
  return true;
}

}  // namespace

// Dropping '_' matters most: it separates the fields of a recording name, and LoadFiles splits on
// it.
std::string RecordingNamePart(std::string_view Text) {
  std::string out;
  for (const char c : Text)
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-') out += c;
  return out;
}

std::string RecordMessageFile(const std::string& Folder, const std::string& MatchID, const std::string& Type,
                              const std::string& Msg, const std::function<std::int64_t()>& ElapsedMs) {
  if (Folder.empty()) return {};
  const std::string prefix = Folder + RecordingNamePart(MatchID) + "_" + RecordingNamePart(Type) + "_";
  for (int n = 1; n < 100000; ++n) {
    const std::string name = prefix + std::to_string(ElapsedMs()) + "_" + std::to_string(n) + ".json";
    // Exclusive creation: an existing name (or a link planted there) is never written through.
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) {
      // Only a taken name is worth another counter; other errors end the attempt.
      if (errno == EEXIST) continue;
      return {};
    }
    const bool ok = WriteAll(fd, Msg);
    ::close(fd);
    return ok ? name : std::string();
  }
  return {};
}

std::string ReadRecordedText(const std::string& Path) {
  std::ifstream in(Path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  std::string text = s.str();
  if (ValidUtf8(text)) return text;
  return platform::AnsiToUtf8(text);
}

// ---- replay ------------------------------------------------------------------------------

TNBAReplay::TNBAReplay(foundation::TTickClock& Clock) : FClock(Clock) {}

TNBAReplay::~TNBAReplay() { Stop(); }

void TNBAReplay::SetOnMessage(std::function<void(const std::string&)> OnMessage) {
  std::lock_guard lock(FLock);
  FOnMessage = std::move(OnMessage);
}

void TNBAReplay::LoadFiles(const std::string& Folder, bool SlowPlayEvents) {
  std::lock_guard lock(FLock);
  FFolder = Folder;
  FSlow = SlowPlayEvents;
  FFiles.clear();
  std::int64_t slow = 5000;
  std::error_code ec;
  if (Folder.empty() || !fs::is_directory(Folder, ec)) return;
  for (const auto& entry : fs::directory_iterator(Folder, ec)) {
    if (entry.path().extension() != ".json") continue;
    TPlaybackFile f;
    f.Filename = entry.path().string();
    std::string_view rest = entry.path().filename().string();
    const std::string name = entry.path().filename().string();
    rest = name;
    std::vector<std::string> tokens;
    // "0022300001_event_1500_1.json" gives "0022300001", "event" and "1500"; the counter is not
    // read. Several underscores in a row count as one separator.
    while (tokens.size() < 3) {
      while (!rest.empty() && rest.front() == '_') rest.remove_prefix(1);
      if (rest.empty()) break;
      const auto p = rest.find('_');
      tokens.emplace_back(rest.substr(0, p));
      rest = p == std::string_view::npos ? std::string_view() : rest.substr(p);
    }
    if (tokens.size() > 1) f.EventType = tokens[1];
    if (tokens.size() > 2) {
      try {
        std::size_t used = 0;
        f.PlaybackTime = std::stoll(tokens[2], &used);
        // stoll stops at the first non-digit, so "12ab" would pass as 12 without this check.
        // Unusable times become 0.
        if (used != tokens[2].size()) f.PlaybackTime = 0;
      } catch (...) {
        f.PlaybackTime = 0;
      }
    }
    // Slow play replaces the recorded times of events with 5000, 5750, 6500 and so on; other types
    // keep theirs.
    if (f.EventType == "event" && SlowPlayEvents) {
      f.PlaybackTime = slow;
      slow += 750;
    }
    FFiles.push_back(std::move(f));
  }
  std::sort(FFiles.begin(), FFiles.end(),
            [](const TPlaybackFile& a, const TPlaybackFile& b) { return a.PlaybackTime < b.PlaybackTime; });
}

std::vector<TPlaybackFile> TNBAReplay::Files() {
  std::lock_guard lock(FLock);
  return FFiles;
}

void TNBAReplay::Start() {
  {
    std::lock_guard lock(FLock);
    if (FRunning) return;
    FRunning = true;
    FStartTime = FClock.NowMs();
  }
  FTimer = std::make_unique<foundation::TTimerThread>("NBA Replay", FClock);
  FTimer->OnTimer = [this] { Tick(); };
  FTimer->ResetTimer(10, true);
  FTimer->Start();
}

void TNBAReplay::Stop() {
  // The timer is shut down before FLock is taken, because its callback Tick takes that lock.
  if (FTimer) {
    FTimer->Shutdown();
    FTimer.reset();
  }
  std::lock_guard lock(FLock);
  if (!FRunning) return;
  // Carries the played time over to the next Start: started at 1000 and stopped at 4000 adds 3000
  // ms.
  FOffset += FClock.NowMs() - FStartTime;
  FRunning = false;
}

void TNBAReplay::Reset() {
  std::string folder;
  bool slow;
  {
    std::lock_guard lock(FLock);
    FPlaybackIndex = 0;
    FOffset = 0;
    folder = FFolder;
    slow = FSlow;
  }
  // LoadFiles takes FLock itself and the mutex is not recursive, so it runs after the block above
  // has released it.
  LoadFiles(folder, slow);
}

bool TNBAReplay::Running() {
  std::lock_guard lock(FLock);
  return FRunning;
}

std::int64_t TNBAReplay::ElapsedMs() {
  std::lock_guard lock(FLock);
  return FRunning ? FClock.NowMs() - FStartTime + FOffset : FOffset;
}

void TNBAReplay::Tick() {
  std::lock_guard play(FPlayLock);
  for (;;) {
    std::string path;
    std::function<void(const std::string&)> handler;
    {
      std::lock_guard lock(FLock);
      const std::int64_t elapsed = FRunning ? FClock.NowMs() - FStartTime + FOffset : FOffset;
      // The comparison is strict: a file at 1500 plays once 1501 ms have elapsed.
      if (FPlaybackIndex >= FFiles.size() || FFiles[FPlaybackIndex].PlaybackTime >= elapsed) return;
      FFiles[FPlaybackIndex].Played = true;
      path = FFiles[FPlaybackIndex].Filename;
      handler = FOnMessage;
      ++FPlaybackIndex;
    }
    // Called without FLock, so the handler may use Files or ElapsedMs. It must not call Tick,
    // whose FPlayLock is still held.
    if (handler) handler(ReadRecordedText(path));
  }
}

}  // namespace quillan::plugins::nba
