#pragma once

#include <string>

#include "platform/export.h"

namespace quillan::platform {

// The connection DisplayReachable made, kept open until the toolkit has made its own: an
// X server that loses its last client resets, and a toolkit connecting during that reset is
// turned away (a server started for this program alone, with no other client).
class QUILLAN_API TDisplayHold {
 public:
  TDisplayHold() = default;
  ~TDisplayHold() { Release(); }
  TDisplayHold(const TDisplayHold&) = delete;
  TDisplayHold& operator=(const TDisplayHold&) = delete;

  void Keep(int Socket);
  void Release();
  bool Holding() const { return FSocket >= 0; }

 private:
  int FSocket = -1;
};

// True when DISPLAY or WAYLAND_DISPLAY names a display server that accepts a connection.
// A display that is named but cannot be reached counts as none (Why then says which and
// why), so a stale DISPLAY makes a headless run instead of an abort in the toolkit. With
// Hold, the connection stays open in it.
QUILLAN_API bool DisplayReachable(std::string* Why = nullptr, TDisplayHold* Hold = nullptr);

}  // namespace quillan::platform
