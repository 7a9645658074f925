#pragma once

// Stand-in for WM_COPYDATA sent to a program's main window: each running program that wants
// such messages binds a Unix datagram socket "<program>.<pid>.copydata" in the run-time
// folder (see named_mutex.h). A message is one datagram: dwData as 8 bytes little-endian,
// then the payload bytes. The kernel attaches the sender's credentials to every datagram
// (SO_PASSCRED); only messages from the same user or from root are delivered.
//
// SIGTERM and SIGINT ask for the same orderly stop: a signal handler only writes the signal
// number to a pipe, and the receiver's thread calls the stop handler.

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <thread>

#include "platform/export.h"

namespace quillan::platform {

struct TCopyDataMessage {
  std::uint64_t dwData = 0;
  std::string Data;  // the payload bytes as sent
  pid_t SenderPid = 0;
  uid_t SenderUid = 0;
};

using TCopyDataEvent = std::function<void(const TCopyDataMessage& Message)>;
using TStopSignalEvent = std::function<void(int Signal)>;

// The stop request: dwData 555 and the payload "-STOP" as UTF-16 little-endian code units
// followed by a null code unit (12 bytes), the byte form of the text the original sends.
inline constexpr std::uint64_t kStopRequestData = 555;
QUILLAN_API std::string StopRequestBytes();
// Exactly the stop request: dwData 555 and the payload's UTF-16 text up to its first null
// code unit equal to "-STOP". Bytes after the terminator are not looked at (as the byte
// count of the original); a payload without terminator is not a stop request.
QUILLAN_API bool IsStopRequest(const TCopyDataMessage& Message);

// Largest payload a receiver accepts; longer datagrams are dropped.
inline constexpr std::size_t kMaxCopyDataSize = 64 * 1024;

class QUILLAN_API TCopyDataReceiver {
 public:
  // ProgramName names the socket (made safe); Folder empty: RuntimeObjectFolder().
  explicit TCopyDataReceiver(std::string_view ProgramName, std::string_view Folder = {});
  ~TCopyDataReceiver();
  TCopyDataReceiver(const TCopyDataReceiver&) = delete;
  TCopyDataReceiver& operator=(const TCopyDataReceiver&) = delete;

  // Binds the socket and starts the thread "CopyDataReceiver", which calls OnCopyData for
  // each accepted message and OnStopSignal for SIGTERM and SIGINT (when given; the signals
  // are then caught until Stop). False with LastError when the socket cannot be made.
  bool Start(TCopyDataEvent OnCopyData, TStopSignalEvent OnStopSignal = {});
  // Ends the thread, removes the socket file and gives the signals their former handling.
  void Stop();

  const std::string& SocketPath() const { return FSocketPath; }
  std::string LastError() const;
  // Datagrams dropped: foreign sender, no credentials, too short or too long.
  std::uint64_t RejectedCount() const;

 private:
  void Run();

  std::string FSocketPath;
  int FSocket = -1;
  int FWakeFd = -1;
  bool FCatchingSignals = false;
  TCopyDataEvent FOnCopyData;
  TStopSignalEvent FOnStopSignal;
  std::thread FThread;
  mutable std::mutex FLock;
  std::string FLastError;
  std::uint64_t FRejected = 0;
};

// Sends one message to the receiver at SocketPath; False (errno kept) when it cannot.
QUILLAN_API bool SendCopyData(const std::string& SocketPath, std::uint64_t dwData, std::string_view Data);
// Sends to every running receiver of ProgramName in Folder (empty: RuntimeObjectFolder());
// returns how many took it.
QUILLAN_API int SendCopyDataToProgram(std::string_view ProgramName, std::uint64_t dwData, std::string_view Data,
                                      std::string_view Folder = {});

}  // namespace quillan::platform
