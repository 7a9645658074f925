#include "plugins/DeviceKit/device_input.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <mutex>
#include <vector>

#include "foundation/socket_client.h"
#include "foundation/socket_server.h"
#include "foundation/wn_socket.h"
#include "platform/thread_support.h"
#include "plugins/DeviceKit/received_bytes.h"

namespace quillan::plugins::device {

namespace {

// One TCP connection (accepted by the server transport, or the client's): its own channel,
// read on its own thread. With a poster its events run on the window thread instead; the
// channel is shared with the posted closures, so it outlives the connection if need be.
class TDeviceConnection final : public foundation::TSocketClient {
 public:
  enum TConnect : std::uint8_t { cnPending, cnConnected, cnFailed };

  // Ended (outgoing only): called on the connecting thread once the connect has succeeded
  // or failed.
  TDeviceConnection(IInputSink& Sink, std::size_t ReadSize, TWindowPoster* Poster, std::function<void()> Ended = {})
      : FSink(Sink), FBuffer(ReadSize), FPoster(Poster), FOutgoing(static_cast<bool>(Ended)), FEnded(std::move(Ended)) {}
  ~TDeviceConnection() override { Shutdown(); }
  const std::shared_ptr<TInputChannel> Channel = std::make_shared<TInputChannel>();

  TConnect Outcome() const { return FOutcome.load(); }
  void Connected() {
    Deliver([](IInputSink& Sink, TInputChannel& Channel) { Sink.ChannelConnected(Channel); });
  }
  void Disconnected() {
    Deliver([](IInputSink& Sink, TInputChannel& Channel) { Sink.ChannelDisconnected(Channel); });
  }

 protected:
  // A server's connections are reported by the server; an outgoing one reports itself: its
  // connection here, before the reader hands over anything the peer sent at once, and its
  // end once it was announced. A connect given up as it succeeded ends its reader while the
  // connection is being announced: the two events go one after the other, and one that
  // ended first is never announced.
  void DoDisconnected() override {
    if (!FOutgoing) return;
    std::lock_guard lock(FEventLock);
    FEndedHere = true;
    if (FAnnounced) Disconnected();
  }
  void DoConnected() override {
    if (FOutgoing) {
      std::lock_guard lock(FEventLock);
      if (!FEndedHere) {
        // What the source writes while it takes the connection goes straight to the socket.
        Channel->Write = [socket = Socket()](std::string_view Bytes) {
          return socket != nullptr && socket->WriteAll(Bytes.data(), static_cast<int>(Bytes.size()));
        };
        FAnnounced = true;
        Connected();
        Channel->Write = nullptr;
      }
    }
    End(cnConnected);
  }
  void DoConnectFailed() override { End(cnFailed); }
  void DoDataAvailable() override {
    const int n = Socket()->Read(FBuffer.data(), static_cast<int>(FBuffer.size()));
    if (n <= 0) return;
    const std::string_view bytes = AsText(FBuffer.data(), static_cast<std::size_t>(n));
    if (FPoster == nullptr) {
      FSink.Received(*Channel, bytes);
      return;
    }
    FPoster->Post([&sink = FSink, channel = Channel, copy = std::string(bytes)] { sink.Received(*channel, copy); });
  }

 private:
  template <class TEvent>
  void Deliver(TEvent Event) {
    if (FPoster == nullptr)
      Event(FSink, *Channel);
    else
      FPoster->Post([&sink = FSink, channel = Channel, Event] { Event(sink, *channel); });
  }

  void End(TConnect Outcome) {
    FOutcome.store(Outcome);
    if (FEnded) FEnded();
  }

  IInputSink& FSink;
  std::vector<std::uint8_t> FBuffer;
  TWindowPoster* FPoster;
  bool FOutgoing;
  std::function<void()> FEnded;
  std::atomic<TConnect> FOutcome{cnPending};
  std::mutex FEventLock;  // an outgoing connection's connected and disconnected events
  bool FAnnounced = false;
  bool FEndedHere = false;
};

}  // namespace

// Datagrams of one port on all local addresses, read on a thread that waits in poll beside
// an eventfd.
class TDeviceInput::TUDPReceiver {
 public:
  ~TUDPReceiver() { Close(); }

  bool Open(std::int32_t Port, std::string& Error) {
    FSocket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    FWake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (FSocket < 0 || FWake < 0) {
      Error = std::string("cannot create a UDP socket: ") + std::strerror(errno);
      return false;
    }
    // No reuse-address: on Linux a second socket could then bind the port too and take every
    // unicast datagram from this one. A closed UDP port is free again at once without it.
    const int one = 1;
    ::setsockopt(FSocket, SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(static_cast<std::uint16_t>(Port));
    if (::bind(FSocket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      Error = std::string("cannot bind UDP port ") + std::to_string(Port) + ": " + std::strerror(errno);
      return false;
    }
    return true;
  }

  template <class TDeliver>
  void Start(std::size_t DatagramSize, TDeliver Deliver) {
    FThread = std::thread([this, DatagramSize, Deliver = std::move(Deliver)] {
      platform::SetCurrentThreadName("DeviceUDP");
      std::vector<std::uint8_t> buffer(DatagramSize);
      for (;;) {
        pollfd fds[2] = {{FSocket, POLLIN, 0}, {FWake, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
        if (fds[1].revents != 0) return;
        if (fds[0].revents == 0) continue;
        const ssize_t n = ::recv(FSocket, buffer.data(), buffer.size(), MSG_DONTWAIT);
        if (n > 0) Deliver(AsText(buffer.data(), static_cast<std::size_t>(n)));
      }
    });
  }

  void Close() {
    if (FThread.joinable()) {
      const std::uint64_t one = 1;
      (void)::write(FWake, &one, sizeof one);
      FThread.join();
    }
    if (FSocket >= 0) ::close(FSocket);
    if (FWake >= 0) ::close(FWake);
    FSocket = FWake = -1;
  }

  std::uint16_t BoundPort() const {
    sockaddr_in address{};
    socklen_t size = sizeof address;
    if (FSocket < 0 || ::getsockname(FSocket, reinterpret_cast<sockaddr*>(&address), &size) != 0) return 0;
    return ntohs(address.sin_port);
  }

 private:
  int FSocket = -1;
  int FWake = -1;
  std::thread FThread;
};

TDeviceInput::TDeviceInput(IInputSink& Sink, platform::TTickClock& Clock) : FSink(Sink), FClock(Clock) {}

TDeviceInput::~TDeviceInput() { Close(); }

bool TDeviceInput::Open(const TInputSettings& Settings, std::string& Error) {
  Close();
  std::lock_guard lock(FOpenLock);
  FSettings = Settings;
  switch (Settings.Kind) {
    case TTransportKind::tkUDP: return OpenUDP(Settings, Error);
    case TTransportKind::tkSerial: return OpenSerial(Settings, Error);
    case TTransportKind::tkTCPServer: return OpenTCPServer(Settings, Error);
    case TTransportKind::tkTCPClient: return OpenTCPClient(Settings, Error);
  }
  Error = "unknown transport";
  return false;
}

bool TDeviceInput::OpenUDP(const TInputSettings& Settings, std::string& Error) {
  if (!ValidPort(Settings.NetPort)) {
    Error = "port " + std::to_string(Settings.NetPort) + " is outside 1..65535";
    return false;
  }
  auto receiver = std::make_unique<TUDPReceiver>();
  if (!receiver->Open(Settings.NetPort, Error)) return false;
  FChannel = {};
  FChannel.State = FSink.NewChannelState();
  receiver->Start(Settings.DatagramSize, [this, drop = Settings.DropTrailingZeros](std::string_view Bytes) {
    if (drop) Bytes = WithoutTrailingZeros(Bytes);
    if (!Bytes.empty()) FSink.Received(FChannel, Bytes);
  });
  FUDP = std::move(receiver);
  return true;
}

bool TDeviceInput::OpenSerial(const TInputSettings& Settings, std::string& Error) {
  platform::TSerialConfig config;
  if (!ToSerialConfig(Settings.Serial, config, Error)) return false;
  config.RaiseModemLines = Settings.RaiseModemLinesWithoutFlowControl;
  auto port = std::make_unique<platform::TSerialPort>();
  if (!port->Open(platform::SerialDevicePath(Settings.Serial.Port), config)) {
    Error = port->LastError();
    return false;
  }
  FChannel = {};
  FChannel.State = FSink.NewChannelState();
  if (Settings.SerialOnWindowThread) FPoster = std::make_unique<TWindowPoster>();
  port->StartReading([this](const std::uint8_t* Data, std::size_t Count) { SerialReceived(AsText(Data, Count)); },
                     Settings.ReadSize);
  FSerial = std::move(port);
  return true;
}

void TDeviceInput::SerialReceived(std::string_view Bytes) {
  if (FSettings.DropTrailingZeros) Bytes = WithoutTrailingZeros(Bytes);
  if (Bytes.empty()) return;
  if (FPoster)
    FPoster->Post([this, copy = std::string(Bytes)] { FSink.Received(FChannel, copy); });
  else
    FSink.Received(FChannel, Bytes);
}

bool TDeviceInput::OpenTCPServer(const TInputSettings& Settings, std::string& Error) {
  if (!ValidPort(Settings.NetPort)) {
    Error = "port " + std::to_string(Settings.NetPort) + " is outside 1..65535";
    return false;
  }
  auto server = std::make_unique<foundation::TSocketServer>(true);
  if (Settings.TCPOnWindowThread) FPoster = std::make_unique<TWindowPoster>();
  const std::size_t readSize = Settings.ReadSize;
  server->ClientClass = [this, readSize] { return new TDeviceConnection(FSink, readSize, FPoster.get()); };
  server->OnClientConnect = [this](foundation::TSocketServer*, foundation::TSocketClient* Client) {
    auto* connection = static_cast<TDeviceConnection*>(Client);
    connection->DisableTimeout();
    if (connection->Socket() != nullptr)
      connection->Channel->Peer = foundation::IPAddrToStr(connection->Socket()->RemoteAddress());
    connection->Channel->State = FSink.NewChannelState();
    connection->Connected();
  };
  server->OnClientDisconnect = [](foundation::TSocketServer*, foundation::TSocketClient* Client) {
    static_cast<TDeviceConnection*>(Client)->Disconnected();
  };
  if (!server->Start(static_cast<std::uint16_t>(Settings.NetPort))) {
    Error = server->LastError();
    return false;
  }
  FTCPServer = std::move(server);
  return true;
}

bool TDeviceInput::OpenTCPClient(const TInputSettings& Settings, std::string& Error) {
  if (!ValidPort(Settings.NetPort)) {
    Error = "port " + std::to_string(Settings.NetPort) + " is outside 1..65535";
    return false;
  }
  if (Settings.TCPOnWindowThread) FPoster = std::make_unique<TWindowPoster>();
  SetClientTarget(Settings.Host, Settings.NetPort);
  TReconnectHooks hooks;
  hooks.Precondition = [this] { return FSink.ConnectPrecondition(); };
  hooks.IsConnected = [this] { return ClientConnected(); };
  hooks.Connect = [this](std::string& Failure) { return ConnectClient(Failure); };
  hooks.LogFailure = [this](const std::string& Failure, int Failed) {
    if (!FClosing.load()) FSink.ConnectFailed(Failure, Failed);
  };
  hooks.LogCheck = [this](int Check) { FSink.ConnectionCheck(Check); };
  FMonitor = std::make_unique<TReconnectMonitor>(Settings.Reconnect, std::move(hooks), FClock, Settings.Random);
  FMonitor->Start();
  return true;
}

void TDeviceInput::SetClientTarget(const std::string& Host, std::int32_t Port) {
  std::lock_guard lock(FClientLock);
  FClientHost = Host;
  FClientPort = Port;
}

// On the monitor's thread: a new connection with a channel of its own. The connect runs on
// the client's own worker while this thread waits, so the time-out and Close can give it up:
// closing the client's socket ends the connect, and Shutdown joins the worker.
bool TDeviceInput::ConnectClient(std::string& Error) {
  std::string host;
  std::int32_t port = 0;
  {
    std::lock_guard lock(FClientLock);
    FClient.reset();  // joins the reader of the connection that ended
    host = FClientHost;
    port = FClientPort;
  }
  auto client = std::make_unique<TDeviceConnection>(FSink, FSettings.ReadSize, FPoster.get(),
                                                    [this] { FConnectWake.Set(); });
  client->Channel->State = FSink.NewChannelState();
  client->Channel->Peer = host + ":" + std::to_string(port);
  if (!ValidPort(port)) {
    Error = "port " + std::to_string(port) + " is outside 1..65535";
    return false;
  }
  if (FClosing.load()) {
    Error = "the input is closing";
    return false;
  }
  client->DisableTimeout();
  client->ConnectToAsync(host, static_cast<std::uint16_t>(port));
  const std::int64_t deadline = FClock.NowMs() + FSettings.ConnectTimeoutMs;
  while (client->Outcome() == TDeviceConnection::cnPending && !FClosing.load() && FClock.NowMs() < deadline)
    FConnectWake.WaitUntil(deadline);
  if (client->Outcome() != TDeviceConnection::cnConnected) {
    const bool pending = client->Outcome() == TDeviceConnection::cnPending;
    client->Shutdown();
    if (FClosing.load())
      Error = "connect to " + client->Channel->Peer + " given up: the input closes";
    else if (pending)
      Error = "no answer from " + client->Channel->Peer + " within " + std::to_string(FSettings.ConnectTimeoutMs) + " ms";
    else
      Error = "cannot connect to " + client->Channel->Peer;
    return false;
  }
  const TInputChannel& channel = *client->Channel;
  if (channel.Refuse) {
    Error = "connection to " + channel.Peer + " refused by the source";
    return false;  // the client closes as it goes
  }
  std::lock_guard lock(FClientLock);
  FClient = std::move(client);
  return true;
}

bool TDeviceInput::ClientConnected() const {
  std::lock_guard lock(FClientLock);
  return FClient && FClient->State() == foundation::csConnected;
}

void TDeviceInput::Close() {
  std::lock_guard lock(FOpenLock);
  // No posted event runs once the poster is invalid; readers may still post (refused)
  // until they are stopped, so the poster itself goes last.
  if (FPoster) FPoster->Invalidate();
  // A connect under way gives up before the monitor is joined.
  FClosing.store(true);
  FConnectWake.Set();
  if (FMonitor) FMonitor->Stop();
  FMonitor.reset();
  {
    std::unique_ptr<foundation::TSocketClient> client;
    {
      std::lock_guard clientLock(FClientLock);
      client = std::move(FClient);
    }
    client.reset();
  }
  if (FUDP) FUDP->Close();
  FUDP.reset();
  if (FSerial) FSerial->Close();
  FSerial.reset();
  if (FTCPServer) FTCPServer->Stop();
  FTCPServer.reset();
  FPoster.reset();
  FClosing.store(false);
}

bool TDeviceInput::IsOpen() const {
  std::lock_guard lock(FOpenLock);
  return FUDP || FSerial || FTCPServer || FMonitor;
}

std::uint16_t TDeviceInput::BoundPort() const {
  std::lock_guard lock(FOpenLock);
  if (FUDP) return FUDP->BoundPort();
  if (FTCPServer) return FTCPServer->Port();
  return 0;
}

}  // namespace quillan::plugins::device
