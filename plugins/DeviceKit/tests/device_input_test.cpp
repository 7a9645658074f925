// The kit's transports with real peers: serial bytes delivered on the window thread, UDP
// datagrams without their padding, a TCP client whose peer comes late; and the wrapper
// link and window poster against their owner going away.
#include "plugins/DeviceKit/device_input.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "platform/tests/serial_test_support.h"
#include "platform/window_thread.h"
#include "plugins/DeviceKit/tests/loopback.h"
#include "plugins/DeviceKit/tests/window_loop.h"
#include "plugins/DeviceKit/tests/loopback_listener.h"
#include "plugins/DeviceKit/window_poster.h"
#include "plugins/DeviceKit/wrapper_link.h"
#include "plugins/FileSourceKit/tests/recording_wrapper.h"

namespace quillan::plugins::device {
namespace {

// Opens TDeviceInput over a pseudo-terminal pair, UDP and loopback TCP, with TSink as the
// receiving end. Calls into the sink may come from threads other than the test's, so it stores
// bytes, thread ids and text lines under one lock and signals; the test body blocks in
// WaitForBytes or WaitForLine before it compares. The sink, and the window loop where there is
// one, is declared before the input and so is destroyed after it. The later tests drive
// TWrapperLink, TWindowPoster and TWindowTimer directly, with promises and counters fixing the
// order between threads.
struct TState final : TChannelState {
  int Number = 0;
};

// Records what arrives, on which thread and on which channel.
class TSink final : public IInputSink {
 public:
  std::unique_ptr<TChannelState> NewChannelState() override {
    auto state = std::make_unique<TState>();
    // The counter is atomic because this method does not take FLock; channels are numbered from 1.
    state->Number = ++FChannels;
    return state;
  }
  void Received(TInputChannel& Channel, std::string_view Bytes) override {
    std::lock_guard lock(FLock);
    FBytes.append(Bytes);
    // One entry per call, not per byte, so a test can check the thread of each delivery.
    FThreads.push_back(std::this_thread::get_id());
    // The cast relies on State being the object NewChannelState made for this channel.
    FLastChannel = static_cast<TState&>(*Channel.State).Number;
    FSignal.notify_all();
  }
  void ChannelConnected(TInputChannel& Channel) override {
    // The greeting goes out before the refusal is decided, so a refused peer still receives it.
    // FLock is not held during the write.
    const bool wrote = Channel.Write && !Greeting.empty() && Channel.Write(Greeting);
    if (Refusals.load() > 0) {
      --Refusals;
      Channel.Refuse = true;
    }
    std::lock_guard lock(FLock);
    // A refused connection leaves this line too. The suffix is part of the text, so WaitForLine
    // must name it when a greeting was written.
    FLines.push_back("connected " + Channel.Peer + (wrote ? " greeted" : ""));
    FSignal.notify_all();
  }
  // Looks at the sink's own Host, not the one in the settings; the default is not empty, so these
  // tests let connects go ahead.
  bool ConnectPrecondition() override { return !Host.empty(); }
  void ConnectFailed(const std::string& Error, int) override {
    std::lock_guard lock(FLock);
    FLines.push_back("failed " + Error);
    FSignal.notify_all();
  }

  // Count is the total since the sink was made, not the number of new bytes: a test that has seen
  // 3 and expects 3 more waits for 6. Returns false after ten seconds, and at once with true if
  // the bytes are already there.
  bool WaitForBytes(std::size_t Count) {
    std::unique_lock lock(FLock);
    return FSignal.wait_for(lock, std::chrono::seconds(10), [&] { return FBytes.size() >= Count; });
  }
  // Lines are kept for the sink's lifetime and compared whole, so one recorded before the call
  // also satisfies the wait.
  bool WaitForLine(const std::string& Line) {
    std::unique_lock lock(FLock);
    return FSignal.wait_for(lock, std::chrono::seconds(10),
                            [&] { return std::find(FLines.begin(), FLines.end(), Line) != FLines.end(); });
  }
  // Returns a copy made under the lock, so the caller can compare it while deliveries go on.
  std::string Bytes() {
    std::lock_guard lock(FLock);
    return FBytes;
  }
  std::vector<std::thread::id> Threads() {
    std::lock_guard lock(FLock);
    return FThreads;
  }
  std::string Host = "127.0.0.1";
  std::string Greeting;           // written to an outgoing connection as it is made
  std::atomic<int> Refusals{0};   // connections refused by ChannelConnected

 private:
  std::mutex FLock;
  std::condition_variable FSignal;
  std::string FBytes;
  std::vector<std::thread::id> FThreads;
  std::vector<std::string> FLines;
  std::atomic<int> FChannels{0};
  int FLastChannel = 0;
};

using platform::testing::TTempDir;

using testing::TWindowLoop;
using testing::FreePort;
using testing::Loopback;

// A TCP client of a loopback port, its monitor checking every 50 ms.
TInputSettings LoopbackClient(std::uint16_t Port) {
  TInputSettings settings;
  settings.Kind = TTransportKind::tkTCPClient;
  settings.Host = "127.0.0.1";
  settings.NetPort = Port;
  // A short base keeps the tests that wait for a second attempt well inside the sink's ten-second
  // limit.
  settings.Reconnect.BaseMs = 50;
  return settings;
}

TEST(DeviceInput, SerialBytesWithZerosReachTheWindowThreadInOrder) {
  TTempDir dir;
  platform::testing::TPtyPair pty(dir.Path);
  ASSERT_TRUE(pty.Ready());
  // Maps port number 4 to one end of the pair; the test writes into the other end, pty.B.
  ASSERT_TRUE(platform::testing::MapComPort(dir.Path, 4, pty.A));
  platform::testing::TScopedConfigHome home(dir.Path);

  {
    TWindowLoop window;
    TSink sink;
    TDeviceInput input(sink);
    TInputSettings settings;
    settings.Kind = TTransportKind::tkSerial;
    settings.Serial.Port = 4;
    // Reads of 3 against groups of 4 bytes make the read boundaries fall at changing places in the
    // pattern, so lost or swapped pieces would show up in the comparison.
    settings.ReadSize = 3;
    settings.SerialOnWindowThread = true;
    std::string error;
    ASSERT_TRUE(input.Open(settings, error)) << error;
    const int other = ::open(pty.B.c_str(), O_RDWR | O_NOCTTY);
    std::string sent;
    // Each group is zero, x, zero and a letter, 160 bytes in all. The explicit length 3 is needed
    // because a plain literal would end at its first zero.
    for (int i = 0; i < 40; ++i) sent += std::string("\0x\0", 3) + static_cast<char>('a' + i % 26);
    ASSERT_EQ(::write(other, sent.data(), sent.size()), static_cast<ssize_t>(sent.size()));
    ASSERT_TRUE(sink.WaitForBytes(sent.size()));
    EXPECT_EQ(sink.Bytes(), sent);
    for (const auto id : sink.Threads()) EXPECT_EQ(id, window.Id);
    // Closed while the window loop still exists, since deliveries run on its thread.
    input.Close();
    ::close(other);
  }

  // A device the registry does not map and that does not exist.
  TSink sink;
  TDeviceInput input(sink);
  TInputSettings missing;
  missing.Kind = TTransportKind::tkSerial;
  missing.Serial.Port = 200;
  std::string error;
  EXPECT_FALSE(input.Open(missing, error));
  // An unmapped port number falls back to the ttyS device one lower, so 200 gives ttyS199.
  EXPECT_NE(error.find("/dev/ttyS199"), std::string::npos) << error;
}

TEST(DeviceInput, UdpDatagramsLoseTheirPaddingZeros) {
  TSink sink;
  TDeviceInput input(sink);
  TInputSettings settings;
  settings.Kind = TTransportKind::tkUDP;
  settings.NetPort = FreePort(SOCK_DGRAM);
  settings.DropTrailingZeros = true;
  settings.DatagramSize = 8;
  std::string error;
  ASSERT_TRUE(input.Open(settings, error)) << error;
  // The zero between a and b must survive; just the three at the end are padding.
  testing::SendUdp(input.BoundPort(), std::string("a\0b\0\0\0", 6));
  testing::SendUdp(input.BoundPort(), "0123456789");  // cut to the datagram size
  // 3 bytes remain of the first datagram and 8 of the second, which makes 11.
  ASSERT_TRUE(sink.WaitForBytes(11));
  EXPECT_EQ(sink.Bytes(), std::string("a\0b", 3) + "01234567");
}

// A UDP port another socket holds is not shared: the second open fails with the reason, the
// first keeps every datagram, and once it closes the port opens again at once.
TEST(DeviceInput, UdpPortInUseFailsTheOpenAndIsFreeOnceClosed) {
  TSink first, second;
  TDeviceInput a(first), b(second);
  TInputSettings settings;
  settings.Kind = TTransportKind::tkUDP;
  settings.NetPort = FreePort(SOCK_DGRAM);
  std::string error;
  // The port is now held by a, so the next open has to fail in bind rather than share it.
  ASSERT_TRUE(a.Open(settings, error)) << error;
  EXPECT_FALSE(b.Open(settings, error));
  EXPECT_EQ(error, "cannot bind UDP port " + std::to_string(settings.NetPort) + ": Address already in use");
  testing::SendUdp(static_cast<std::uint16_t>(settings.NetPort), "one");
  ASSERT_TRUE(first.WaitForBytes(3));
  a.Close();
  // Reuses the same settings and port straight after Close, with no pause between.
  ASSERT_TRUE(b.Open(settings, error)) << error;
  testing::SendUdp(static_cast<std::uint16_t>(settings.NetPort), "two");
  ASSERT_TRUE(second.WaitForBytes(3));
  EXPECT_EQ(first.Bytes(), "one");
  EXPECT_EQ(second.Bytes(), "two");
}

// A host that never answers: Close ends the connect under way at once, and without Close the
// connect gives up at its time-out and the monitor tries again.
TEST(DeviceInput, TcpClientConnectToASilentHostEndsAtCloseOrTimeOut) {
  testing::TUnansweringListener silent;
  ASSERT_TRUE(silent.Ready());
  TSink sink;
  TDeviceInput input(sink);
  TInputSettings settings = LoopbackClient(silent.Port);
  std::string error;
  ASSERT_TRUE(input.Open(settings, error)) << error;
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the first connect is under way
  // Close runs on another thread so that the wait can be bounded: a Close that sat out the connect
  // would miss the five seconds and fail the check.
  auto closed = std::async(std::launch::async, [&] { input.Close(); });
  EXPECT_EQ(closed.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  closed.wait();

  // The same input is opened again after Close, now with a time-out short enough to be reached.
  settings.ConnectTimeoutMs = 100;
  ASSERT_TRUE(input.Open(settings, error)) << error;
  const std::string line = "failed no answer from 127.0.0.1:" + std::to_string(silent.Port) + " within 100 ms";
  EXPECT_TRUE(sink.WaitForLine(line));
  input.Close();
}

TEST(DeviceInput, TcpClientConnectsToALatePeer) {
  TSink sink;
  TDeviceInput input(sink);
  TInputSettings settings = LoopbackClient(FreePort(SOCK_STREAM));
  std::string error;
  ASSERT_TRUE(input.Open(settings, error)) << error;
  // Waiting for a failure before anything listens proves that the later connection comes from a
  // retry, not from the first attempt.
  ASSERT_TRUE(sink.WaitForLine("failed cannot connect to 127.0.0.1:" + std::to_string(settings.NetPort)));
  // The peer starts listening late.
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  const int one = 1;
  ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a = Loopback(static_cast<std::uint16_t>(settings.NetPort));
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ::listen(listener, 1);
  // The port is part of the peer name of an outgoing connection; the server test below sees the
  // bare address.
  ASSERT_TRUE(sink.WaitForLine("connected 127.0.0.1:" + std::to_string(settings.NetPort)));
  const int peer = ::accept(listener, nullptr, nullptr);
  ASSERT_GE(peer, 0);
  ::send(peer, "hello\0", 6, MSG_NOSIGNAL);
  ASSERT_TRUE(sink.WaitForBytes(6));
  // The length 6 counts the written zero, so the comparison shows that it arrives.
  EXPECT_EQ(sink.Bytes(), std::string("hello\0", 6));
  input.Close();
  ::close(peer);
  ::close(listener);

  TInputSettings bad = settings;
  bad.NetPort = 0;
  // Port 0 is no target to connect to, so Open itself fails instead of leaving the monitor to
  // retry.
  EXPECT_FALSE(input.Open(bad, error));
}

// The sink writes to a new outgoing connection and may refuse it: the connection closes and
// the monitor connects again.
TEST(DeviceInput, TcpClientGreetsAndARefusedConnectionIsMadeAgain) {
  TSink sink;
  sink.Greeting = "hi\r\n";
  // One refusal: ChannelConnected counts it down to 0, so the second connection is kept.
  sink.Refusals = 1;
  TDeviceInput input(sink);
  testing::TLoopbackListener peer;
  TInputSettings settings = LoopbackClient(peer.Port);
  std::string error;
  ASSERT_TRUE(input.Open(settings, error)) << error;
  ASSERT_TRUE(peer.Accept());
  EXPECT_EQ(peer.Receive(), "hi\r\n");
  EXPECT_EQ(peer.Receive(), "");  // closed by the refusal
  ASSERT_TRUE(sink.WaitForLine("failed connection to 127.0.0.1:" + std::to_string(peer.Port) + " refused by the source"));
  ASSERT_TRUE(peer.Accept());
  EXPECT_EQ(peer.Receive(), "hi\r\n");
  ASSERT_TRUE(peer.Send("ok"));
  ASSERT_TRUE(sink.WaitForBytes(2));
  input.Close();
}

// A new target waits for the standing connection to end, then the next connect uses it.
TEST(DeviceInput, TcpClientTargetChangesAfterTheConnectionEnds) {
  TSink sink;
  TDeviceInput input(sink);
  testing::TLoopbackListener first, second;
  TInputSettings settings = LoopbackClient(first.Port);
  std::string error;
  ASSERT_TRUE(input.Open(settings, error)) << error;
  ASSERT_TRUE(first.Accept());
  // Called while the first connection stands; the bytes sent next must still arrive over it.
  input.SetClientTarget("127.0.0.1", second.Port);
  ASSERT_TRUE(first.Send("old"));
  ASSERT_TRUE(sink.WaitForBytes(3));  // still connected to the first
  first.CloseClient();
  ASSERT_TRUE(second.Accept());
  ASSERT_TRUE(second.Send("new"));
  // The total for both connections: 3 bytes of "old" and 3 of "new".
  ASSERT_TRUE(sink.WaitForBytes(6));
  EXPECT_EQ(sink.Bytes(), "oldnew");
  input.Close();
}

TEST(DeviceInput, TcpReadsPostedRawToTheWindowThreadPerConnection) {
  TWindowLoop window;
  TSink sink;
  TDeviceInput input(sink);
  TInputSettings settings;
  settings.Kind = TTransportKind::tkTCPServer;
  settings.NetPort = FreePort(SOCK_STREAM);
  settings.TCPOnWindowThread = true;
  std::string error;
  ASSERT_TRUE(input.Open(settings, error)) << error;
  const int a = testing::ConnectTcp(static_cast<std::uint16_t>(settings.NetPort));
  ASSERT_GE(a, 0);
  ASSERT_TRUE(sink.WaitForLine("connected 127.0.0.1"));
  std::string sent;
  for (int i = 0; i < 30; ++i) {
    // Three bytes led by a zero, with a digit that changes each time, so 90 bytes in all whose
    // order can be checked. TCP may join or split the parts, hence the comparison of the whole
    // stream.
    const std::string part = std::string("\0z", 2) + static_cast<char>('0' + i % 10);
    ASSERT_EQ(::send(a, part.data(), part.size(), MSG_NOSIGNAL), static_cast<ssize_t>(part.size()));
    sent += part;
  }
  ASSERT_TRUE(sink.WaitForBytes(sent.size()));
  EXPECT_EQ(sink.Bytes(), sent);
  for (const auto id : sink.Threads()) EXPECT_EQ(id, window.Id);
  ::close(a);
  input.Close();  // no posted event runs after this
}

TEST(WrapperLink, CallsFromManyThreadsAgainstUnlink) {
  // Repeated because the overlap of Unlink with a running call depends on scheduling.
  for (int round = 0; round < 20; ++round) {
    plugins::testing::TRecordingWrapper wrapper;
    TWrapperLink link;
    link.Link(&wrapper);
    std::atomic<bool> stop{false};
    std::atomic<int> started{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
      threads.emplace_back([&] {
        // One call is made before the thread counts itself as started, so LastError is set even if
        // the loop is stopped at once.
        link.Error("error");
        ++started;
        for (int i = 0; i < 10000 && !stop.load(); ++i) {
          link.Log(false, "line");
          link.DataChanged();
          link.Error("error");
        }
      });
    // Every thread calls at least once before the link goes, however slow the machine.
    for (int wait = 0; wait < 10000 && started.load() < 4; ++wait) std::this_thread::sleep_for(std::chrono::microseconds(100));
    // Gives the threads time to be in the middle of their calls when Unlink comes.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    link.Unlink();
    // Nothing reaches the wrapper once Unlink has returned.
    const std::size_t lines = wrapper.Log().size();
    const std::size_t changes = wrapper.ChangeCount();
    // The stop flag is still false here, so threads that have not used up their 10000 rounds go on
    // calling the link while the counts are compared.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(wrapper.Log().size(), lines);
    EXPECT_EQ(wrapper.ChangeCount(), changes);
    stop.store(true);
    for (auto& t : threads) t.join();
    // The last error is kept by the link itself and can be read after the wrapper is gone.
    EXPECT_EQ(link.LastError(), "error");
  }
}

// Call runs its body with the wrapper only while linked, survives what the body throws, and
// Unlink waits for a body under way (the database source brackets its cache fill so).
TEST(WrapperLink, CallHoldsTheWrapperUntilItsBodyReturns) {
  plugins::testing::TRecordingWrapper wrapper;
  TWrapperLink link;
  bool ran = false;
  // With nothing linked, Call returns false and skips the body.
  EXPECT_FALSE(link.Call([&](contract::IQuillanWrapper&) { ran = true; }));
  EXPECT_FALSE(ran);

  link.Link(&wrapper);
  contract::IQuillanWrapper* seen = nullptr;
  EXPECT_TRUE(link.Call([&](contract::IQuillanWrapper& Wrapper) { seen = &Wrapper; }));
  EXPECT_EQ(seen, &wrapper);
  // True means the body was run, not that it succeeded; the exception stays inside Call. The log
  // line after it shows that the link still works.
  EXPECT_TRUE(link.Call([](contract::IQuillanWrapper&) { throw std::runtime_error("body"); }));
  link.Log(false, "after");
  EXPECT_TRUE(wrapper.HasLog("after", false));

  // The first promise tells the test that the body is running, the second lets the body finish.
  std::promise<void> entered, release;
  std::shared_future<void> released = release.get_future().share();
  std::thread caller([&] {
    link.Call([&](contract::IQuillanWrapper& Wrapper) {
      entered.set_value();
      released.wait();
      Wrapper.AddLogMessage(false, "in body");
    });
  });
  entered.get_future().wait();
  std::future<void> unlinked = std::async(std::launch::async, [&] { link.Unlink(); });
  // A time-out is the wanted result: Unlink must still be blocked, as the body is holding the
  // wrapper.
  EXPECT_EQ(unlinked.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  release.set_value();
  unlinked.get();
  caller.join();
  // The body wrote this after Unlink had been called, so the wrapper was still usable to it.
  EXPECT_TRUE(wrapper.HasLog("in body", false));
  EXPECT_FALSE(link.Call([&](contract::IQuillanWrapper&) { ran = true; }));
  EXPECT_FALSE(ran);
}

TEST(WindowPoster, InvalidatedClosuresNeverRun) {
  platform::TWindowThread window;
  std::thread loop([&] { window.Run(); });
  std::atomic<int> ran{0};
  {
    TWindowPoster poster(window);
    std::promise<void> gate;
    auto opened = gate.get_future().share();
    // Hold the window thread so the next closures queue behind it.
    ASSERT_TRUE(window.Post([opened] { opened.wait(); }));
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(poster.Post([&] { ++ran; }));
    // The ten closures are already queued behind the gate, so this must cancel accepted work as
    // well as refuse new posts.
    poster.Invalidate();
    EXPECT_FALSE(poster.Post([&] { ++ran; }));
    gate.set_value();
    std::promise<void> done;
    // Queued behind the ten closures; once it has run, their turn has passed and the count can be
    // checked.
    window.Post([&] { done.set_value(); });
    done.get_future().wait();
  }
  EXPECT_EQ(ran.load(), 0);
  // A new poster on the same window still works: invalidating concerns one poster, not the window
  // thread.
  TWindowPoster live(window);
  std::promise<void> done;
  ASSERT_TRUE(live.Post([&] {
    ++ran;
    done.set_value();
  }));
  done.get_future().wait();
  EXPECT_EQ(ran.load(), 1);
  // Run has to return before the join, or the join would wait without end.
  window.Quit();
  loop.join();
}

TEST(WindowTimer, RunsOnTheWindowThreadUntilStopped) {
  platform::TWindowThread window;
  std::thread loop([&] { window.Run(); });
  std::atomic<int> ticks{0};
  std::atomic<bool> onWindowThread{true};
  {
    TWindowTimer timer(window);
    timer.Start(1, [&] {
      // Combined with the old value, so a single tick on a wrong thread leaves the flag false for
      // good.
      onWindowThread = onWindowThread && window.IsWindowThread();
      ++ticks;
    });
    // Leaves as soon as three ticks are in; the limit of 2000 sleeps keeps a timer that does not
    // fire from hanging the test.
    for (int i = 0; i < 2000 && ticks.load() < 3; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(timer.Running());
    timer.Stop();
    EXPECT_FALSE(timer.Running());
    const int stopped = ticks.load();
    std::promise<void> done;
    // A round trip through the window thread, so a tick queued before Stop would have had its turn
    // before the count is compared.
    window.Post([&] { done.set_value(); });
    done.get_future().wait();
    EXPECT_EQ(ticks.load(), stopped);  // no call after Stop returned
  }
  EXPECT_GE(ticks.load(), 3);
  EXPECT_TRUE(onWindowThread.load());
  window.Quit();
  loop.join();
}

}  // namespace
}  // namespace quillan::plugins::device
