/*
 * Listen opens the socket and starts one thread, Run, which serves one client at a time until Stop
 * wakes it through an eventfd. Received bytes gather in a buffer; Parse cuts complete frames out
 * of it, has logins answered and appends the packets to a list that tests poll with WaitFor.
 * Replies and raw bytes from tests leave through one outgoing string, sent at the top of the loop.
 * One mutex guards that string, the server info and the list. Set the server info before a client
 * connects, because both the greeting and the login check read it.
 */
#pragma once

// A stand-in for the monitor service on a loopback port: it speaks the packet frame, records
// every packet a client sends, greets each connection with a "serverinfo" packet (when one is
// set) and answers a login by checking its digest itself. It can stop and listen again on the
// same port, as a restarted service does.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/md5.h"
#include "foundation/xml_document.h"

struct TFakePacket {
  std::string Type, SubType, Xml;
  int BlockCount = 0;
  std::vector<std::string> Blocks;
  // Children of the root: name and text; for an element with children, its children too.
  std::vector<std::pair<std::string, std::string>> Children;
  // Gathered from all children in document order, without a note of which child each came from.
  std::vector<std::pair<std::string, std::string>> GrandChildren;
  bool Removal = false;
};

// Numbers are 32-bit little-endian: the length of what follows, the XML length, the block count,
// then the XML and each block behind its own length. FakeFrame("<a/>") gives a body of 4 + 4 + 4 =
// 12 bytes, so the frame is 16 bytes long and starts with 12.
inline std::string FakeFrame(const std::string& Xml, const std::vector<std::string>& Blocks = {}) {
  auto put = [](std::string& s, uint32_t v) {
    for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  };
  std::string body;
  put(body, static_cast<uint32_t>(Xml.size()));
  put(body, static_cast<uint32_t>(Blocks.size()));
  body += Xml;
  for (const auto& b : Blocks) {
    put(body, static_cast<uint32_t>(b.size()));
    body += b;
  }
  std::string frame;
  put(frame, static_cast<uint32_t>(body.size()));
  return frame + body;
}

class TFakeMonitorService {
 public:
  explicit TFakeMonitorService(std::string SharedText = {}, uint16_t Port = 0) : FSharedText(std::move(SharedText)) {
    FListening = Listen(Port);
  }
  bool Listening() const { return FListening; }
  ~TFakeMonitorService() { Stop(); }

  uint16_t Port() const { return FPort; }
  // Sent to each new connection; empty: nothing.
  void SetServerInfo(std::string Xml) {
    std::lock_guard lock(FLock);
    FServerInfo = std::move(Xml);
  }

  void Stop() {
    if (FThread.joinable()) {
      const uint64_t one = 1;
      [[maybe_unused]] ssize_t n = ::write(FWake, &one, sizeof one);
      // Run closes the sockets itself on its way out and polls FWake until then, so FWake is
      // closed after the join. A second Stop finds no thread and FWake at -1 and does nothing.
      FThread.join();
    }
    if (FWake >= 0) ::close(FWake);
    FWake = -1;
  }
  bool Restart() {
    Stop();
    return Listen(FPort);
  }

  std::vector<TFakePacket> Packets() {
    std::lock_guard lock(FLock);
    return FPackets;
  }
  int Connections() const { return FConnections.load(); }
  void SendRaw(const std::string& Bytes) {
    std::lock_guard lock(FLock);
    FOutgoing += Bytes;
  }
  // The condition gets a copy and runs without FLock, so it may call the other methods here. The
  // time counts sleeps alone, and a timeout of 0 still checks once.
  bool WaitFor(const std::function<bool(const std::vector<TFakePacket>&)>& Cond, int TimeoutMs = 10000) {
    for (int waited = 0; waited <= TimeoutMs; waited += 5) {
      if (Cond(Packets())) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

  // The digest a client must send: MD5 of the UTF-16 little-endian text.
  static std::string Digest(const std::string& Ascii) {
    std::string utf16;
    for (char c : Ascii) {
      utf16.push_back(c);
      utf16.push_back('\0');
    }
    return quillan::foundation::MD5OfBuffer(utf16.data(), utf16.size());
  }

 private:
  bool Listen(uint16_t Port) {
    FListener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Lets Restart bind the same port while connections of the stopped service linger in
    // TIME_WAIT.
    const int on = 1;
    ::setsockopt(FListener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(Port);
    if (::bind(FListener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(FListener, 4) != 0) {
      ::close(FListener);
      return false;
    }
    socklen_t length = sizeof address;
    ::getsockname(FListener, reinterpret_cast<sockaddr*>(&address), &length);
    FPort = ntohs(address.sin_port);
    FWake = ::eventfd(0, EFD_CLOEXEC);
    FThread = std::thread([this] { Run(); });
    return true;
  }

  void Run() {
    int connection = -1;
    std::string buffer;
    for (;;) {
      {
        std::lock_guard lock(FLock);
        if (connection >= 0 && !FOutgoing.empty()) {
          [[maybe_unused]] ssize_t n = ::send(connection, FOutgoing.data(), FOutgoing.size(), MSG_NOSIGNAL);
          FOutgoing.clear();
        }
      }
      // poll ignores a descriptor of -1, so the third entry can stay while no client is connected.
      // The 5 ms timeout brings the loop back to FOutgoing, since SendRaw does not wake the
      // thread.
      pollfd fds[3] = {{FWake, POLLIN, 0}, {FListener, POLLIN, 0}, {connection, POLLIN, 0}};
      if (::poll(fds, 3, 5) < 0) continue;
      if (fds[0].revents) break;
      if (fds[1].revents & POLLIN) {
        const int accepted = ::accept4(FListener, nullptr, nullptr, SOCK_CLOEXEC);
        if (accepted >= 0) {
          if (connection >= 0) ::close(connection);
          connection = accepted;
          buffer.clear();
          ++FConnections;
          std::lock_guard lock(FLock);
          if (!FServerInfo.empty()) FOutgoing = FakeFrame(FServerInfo);
        }
      }
      if (connection >= 0 && (fds[2].revents & (POLLIN | POLLHUP | POLLERR))) {
        char chunk[65536];
        const ssize_t n = ::recv(connection, chunk, sizeof chunk, 0);
        if (n <= 0) {
          ::close(connection);
          connection = -1;
          continue;
        }
        buffer.append(chunk, static_cast<size_t>(n));
        Parse(buffer);
      }
    }
    if (connection >= 0) ::close(connection);
    ::close(FListener);
  }

  static uint32_t Get(const std::string& s, size_t at) {
    uint32_t v = 0;
    // Without the cast a byte of 0x80 or more would be sign-extended where char is signed and
    // spoil the higher bytes.
    for (int i = 0; i < 4; ++i) v |= uint32_t(static_cast<unsigned char>(s[at + i])) << (8 * i);
    return v;
  }

  void Parse(std::string& Buffer) {
    // TCP may split or join frames: the loop takes out each complete one and leaves a partial tail
    // for the next recv.
    while (Buffer.size() >= 4 && Buffer.size() >= 4 + Get(Buffer, 0)) {
      const uint32_t total = Get(Buffer, 0);
      const uint32_t xmlLength = Get(Buffer, 4);
      TFakePacket packet;
      packet.BlockCount = static_cast<int>(Get(Buffer, 8));
      packet.Xml = Buffer.substr(12, xmlLength);
      size_t pos = 12 + xmlLength;
      for (int i = 0; i < packet.BlockCount; ++i) {
        const uint32_t l = Get(Buffer, pos);
        packet.Blocks.push_back(Buffer.substr(pos + 4, l));
        pos += 4 + l;
      }
      Buffer.erase(0, 4 + total);
      quillan::foundation::TXMLUnicode doc;
      doc.LoadFromString(packet.Xml);
      if (auto* root = doc.Root()) {
        packet.Type = root->Attrib("type").AsString();
        packet.SubType = root->Attrib("subtype").AsString();
        packet.Removal = root->Attrib("removal").AsString() == "1";
        for (int i = 0; i < root->Count(); ++i) {
          auto* child = root->GetElement(i);
          packet.Children.emplace_back(child->Name(), child->Text().AsString());
          for (int k = 0; k < child->Count(); ++k)
            packet.GrandChildren.emplace_back(child->GetElement(k)->Name(), child->GetElement(k)->Text().AsString());
        }
      }
      // Answered before it is recorded, so a test that sees the login in Packets() knows the reply
      // is queued. FLock is taken afterwards because Answer locks it too and std::mutex is not
      // recursive.
      if (packet.Type == "login") Answer(packet);
      std::lock_guard lock(FLock);
      FPackets.push_back(std::move(packet));
    }
  }

  // The client puts its digest in the login's subtype. It covers the shared text followed directly
  // by the uid from the server info: "key" and "42" give Digest("key42"). Without a uid the shared
  // text stands alone.
  void Answer(const TFakePacket& Login) {
    std::lock_guard lock(FLock);
    quillan::foundation::TXMLUnicode info;
    info.LoadFromString(FServerInfo);
    std::string uid;
    if (info.Root())
      if (auto* u = info.Root()->Find("uid")) uid = u->Text().AsString();
    const bool ok = Login.SubType == Digest(FSharedText + uid);
    FOutgoing += FakeFrame(std::string("<packet type=\"msg\" subtype=\"login\"><success>") + (ok ? "1" : "0") +
                           "</success></packet>");
  }

  std::string FSharedText;
  bool FListening = false;
  int FListener = -1;
  int FWake = -1;
  uint16_t FPort = 0;
  std::thread FThread;
  std::mutex FLock;
  std::string FServerInfo;
  std::string FOutgoing;
  std::vector<TFakePacket> FPackets;
  std::atomic<int> FConnections{0};
};
