/*
 * Exercises the message channel through which a running program is asked to stop. A receiver
 * listens on a Unix datagram socket in a temporary folder, and its callback appends each accepted
 * message to a locked list that the test thread polls. Around that path the tests check the exact
 * form of a stop request, the dropping of malformed or foreign datagrams, and termination signals
 * arriving at a second callback.
 */
#include "platform/stop_request.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace quillan::platform {
namespace {

class StopRequestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X's in place, so the pattern has to be a writable array and the folder
    // name is taken from it only afterwards.
    char pattern[] = "/tmp/quillan-stop-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    FFolder = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(FFolder); }

  void Record(const TCopyDataMessage& Message) {
    std::lock_guard lock(FLock);
    FMessages.push_back(Message);
  }
  // Polls up to 2500 times with 2 ms sleeps, so it gives up after about five seconds. On a timeout
  // it returns what has arrived so far, which is why callers assert the size before indexing. The
  // lock is released before each sleep so that Record can get in.
  std::vector<TCopyDataMessage> WaitForMessages(size_t Count) {
    for (int i = 0; i < 2500; ++i) {
      {
        std::lock_guard lock(FLock);
        if (FMessages.size() >= Count) return FMessages;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    std::lock_guard lock(FLock);
    return FMessages;
  }

  std::string FFolder;
  std::mutex FLock;
  std::vector<TCopyDataMessage> FMessages;
};

// Writes each unit low byte first: '-' (0x002D) becomes 2D 00. No terminator is added; the cases
// append two zero bytes where they want one.
std::string Utf16(std::u16string_view Text) {
  std::string bytes;
  for (char16_t c : Text) {
    bytes.push_back(static_cast<char>(c & 0xFF));
    bytes.push_back(static_cast<char>(c >> 8));
  }
  return bytes;
}

TEST(StopRequestForm, ExactlyDataAndNullTerminatedText) {
  const struct {
    std::uint64_t dwData;
    std::string Data;
    bool Stop;
  } cases[] = {
      {555, Utf16(u"-STOP") + std::string(2, '\0'), true},
      {555, Utf16(u"-STOP") + std::string(2, '\0') + "trailing", true},  // the byte count is not looked at
      {556, Utf16(u"-STOP") + std::string(2, '\0'), false},
      {555, Utf16(u"-STOPX") + std::string(2, '\0'), false},
      {555, Utf16(u"-stop") + std::string(2, '\0'), false},
      {555, Utf16(u"-STOP"), false},  // no terminator: never read past the payload
      {555, std::string("-STOP\0", 6), false},
      {555, "", false},
  };
  for (const auto& c : cases) {
    TCopyDataMessage message;
    message.dwData = c.dwData;
    message.Data = c.Data;
    EXPECT_EQ(IsStopRequest(message), c.Stop) << c.dwData << " " << c.Data.size();
  }
  EXPECT_EQ(StopRequestBytes(), Utf16(u"-STOP") + std::string(2, '\0'));
}

TEST_F(StopRequestTest, MessageReachesTheRunningProgram) {
  TCopyDataReceiver receiver("voQuillanServer", FFolder);
  ASSERT_TRUE(receiver.Start([this](const TCopyDataMessage& m) { Record(m); })) << receiver.LastError();
  EXPECT_EQ(receiver.SocketPath(), FFolder + "/voQuillanServer." + std::to_string(::getpid()) + ".copydata");
  struct stat info{};
  ASSERT_EQ(::stat(receiver.SocketPath().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  EXPECT_EQ(SendCopyDataToProgram("voQuillanServer", kStopRequestData, StopRequestBytes(), FFolder), 1);
  // The zero byte inside the data and a number that fills all 64 bits show that neither is cut on
  // the way.
  EXPECT_TRUE(SendCopyData(receiver.SocketPath(), 0x1122334455667788ull, std::string("a\0b", 3)));
  EXPECT_EQ(SendCopyDataToProgram("OtherProgram", 1, "x", FFolder), 0);
  const auto messages = WaitForMessages(2);
  ASSERT_EQ(messages.size(), 2u);
  // Indexing by position relies on arrival in sending order, which Unix datagram sockets keep.
  EXPECT_TRUE(IsStopRequest(messages[0]));
  EXPECT_EQ(messages[0].SenderPid, ::getpid());
  EXPECT_EQ(messages[0].SenderUid, ::getuid());
  EXPECT_EQ(messages[1].dwData, 0x1122334455667788ull);
  EXPECT_EQ(messages[1].Data, std::string("a\0b", 3));

  receiver.Stop();
  EXPECT_FALSE(std::filesystem::exists(receiver.SocketPath()));
  // With the socket file gone there is nobody to send to, and the sender learns this from the
  // result.
  EXPECT_FALSE(SendCopyData(receiver.SocketPath(), kStopRequestData, StopRequestBytes()));
}

TEST_F(StopRequestTest, MalformedDatagramsAreDropped) {
  TCopyDataReceiver receiver("prog", FFolder);
  ASSERT_TRUE(receiver.Start([this](const TCopyDataMessage& m) { Record(m); }));
  const int fd = ::socket(AF_UNIX, SOCK_DGRAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", receiver.SocketPath().c_str());
  // Three bytes cannot even hold the eight of dwData.
  const std::string shortOne = "abc";
  // After eight bytes for dwData this leaves kMaxCopyDataSize + 1 bytes of data, one more than
  // allowed.
  const std::string tooLong(kMaxCopyDataSize + 9, 'x');
  for (const std::string* d : {&shortOne, &tooLong})
    ::sendto(fd, d->data(), d->size(), 0, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::close(fd);
  // The sender refuses oversized data itself, so this attempt does not add to the receiver's
  // count, which stays at 2 below.
  EXPECT_FALSE(SendCopyData(receiver.SocketPath(), 1, std::string(kMaxCopyDataSize + 1, 'y')));
  // A valid message sent last acts as a marker: datagrams are taken in order, so once it is
  // recorded the two bad ones have been handled and the count can be read.
  EXPECT_TRUE(SendCopyData(receiver.SocketPath(), 7, "after"));
  const auto messages = WaitForMessages(1);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].Data, "after");
  EXPECT_EQ(receiver.RejectedCount(), 2u);
}

// Credentials come from the kernel: a process of another user is turned away even when the
// socket's permissions would let it write.
TEST_F(StopRequestTest, SenderOfAnotherUserIsRejected) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to send as another user";
  TCopyDataReceiver receiver("prog", FFolder);
  ASSERT_TRUE(receiver.Start([this](const TCopyDataMessage& m) { Record(m); }));
  ::chmod(FFolder.c_str(), 0755);
  ::chmod(receiver.SocketPath().c_str(), 0666);
  const std::string path = receiver.SocketPath();
  // Eight zero bytes of dwData and then the text: well formed, so only the sender's identity can
  // be the reason for turning it away.
  const std::string payload = std::string(8, '\0') + "nobody";
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The group has to change first, because after setuid the process no longer has the privilege
    // to change it. Exit code 2 tells this failure from a failed send, which gives 1.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address was zeroed, so the copied path is followed by its terminator.
    std::memcpy(address.sun_path, path.data(), path.size());
    const ssize_t n = ::sendto(fd, payload.data(), payload.size(), 0, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::_exit(n == static_cast<ssize_t>(payload.size()) ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  // Exit code 0 means the kernel delivered the whole datagram; the rejection counted below is
  // therefore the receiver's own.
  ASSERT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(SendCopyData(path, 1, "root"));
  const auto messages = WaitForMessages(1);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].Data, "root");
  EXPECT_EQ(receiver.RejectedCount(), 1u);
}

TEST_F(StopRequestTest, TerminationSignalsAskForTheSameStop) {
  std::atomic<int> last{0};
  std::atomic<int> count{0};
  TCopyDataReceiver receiver("prog", FFolder);
  ASSERT_TRUE(receiver.Start([](const TCopyDataMessage&) {}, [&](int Signal) {
    // Stored before the count goes up, so a test thread that sees the new count also sees the
    // signal belonging to it.
    last = Signal;
    ++count;
  }));
  // Unless Start had taken over SIGTERM, this would end the test process.
  ASSERT_EQ(::raise(SIGTERM), 0);
  for (int i = 0; i < 2500 && count.load() < 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_EQ(last.load(), SIGTERM);
  ASSERT_EQ(::raise(SIGINT), 0);
  for (int i = 0; i < 2500 && count.load() < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_EQ(last.load(), SIGINT);
  receiver.Stop();
  struct sigaction now{};
  ::sigaction(SIGTERM, nullptr, &now);
  // Stop has to hand the signal back, so that a later SIGTERM has its default effect again.
  EXPECT_EQ(now.sa_handler, SIG_DFL);
}

}  // namespace
}  // namespace quillan::platform
