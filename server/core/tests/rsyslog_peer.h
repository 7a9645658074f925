#pragma once

// A real rsyslog daemon for the syslog tests: its own configuration, work folder and
// output file in a temporary folder, listening for UDP and TCP on loopback ports, and
// writing every message it receives as it arrived ("%rawmsg%"), one a line.

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/tests/peer_process.h"
#include "foundation/tests/test_wait.h"

class TRsyslogPeer {
 public:
  ~TRsyslogPeer() { Stop(); }

  // False when rsyslogd is missing or will not start.
  bool Start(const std::string& Folder, uint16_t TcpPort = 0) {
    FFolder = Folder;
    FOutput = Folder + "/received.log";
    for (int attempt = 0; attempt < 5; ++attempt) {
      FUdpPort = FreePort(true);
      FTcpPort = TcpPort != 0 ? TcpPort : FreePort();
      WriteConfig();
      FPeer.Stop();
      if (!FPeer.Start({"rsyslogd", "-n", "-f", FFolder + "/rsyslog.conf", "-i", FFolder + "/rsyslog.pid"})) continue;
      if (!WaitUntilTrue([&] { return !FPeer.Running() || CanConnect(FTcpPort); }, 10000) || !FPeer.Running())
        continue;
      if (ProbeUdp()) return true;
    }
    FPeer.Stop();
    return false;
  }
  void Stop() { FPeer.Stop(); }

  uint16_t UdpPort() const { return FUdpPort; }
  uint16_t TcpPort() const { return FTcpPort; }

  // The messages received so far, without the readiness probes.
  std::vector<std::string> Messages() const {
    std::ifstream in(FOutput, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
      if (line.rfind("probe ", 0) != 0) lines.push_back(line);
    return lines;
  }
  bool WaitForMessages(size_t Count, int TimeoutMs = 10000) const {
    return WaitUntilTrue([&] { return Messages().size() >= Count; }, TimeoutMs);
  }

 private:
  void WriteConfig() {
    std::ofstream conf(FFolder + "/rsyslog.conf");
    conf << "global(workDirectory=\"" << FFolder << "\" maxMessageSize=\"64k\""
         << " parser.escapeControlCharactersOnReceive=\"off\")\n"
         << "module(load=\"imudp\")\n"
         << "module(load=\"imtcp\")\n"
         << "input(type=\"imudp\" address=\"127.0.0.1\" port=\"" << FUdpPort << "\")\n"
         << "input(type=\"imtcp\" address=\"127.0.0.1\" port=\"" << FTcpPort << "\")\n"
         << "template(name=\"raw\" type=\"string\" string=\"%rawmsg%\\n\")\n"
         << "*.* action(type=\"omfile\" file=\"" << FOutput << "\" template=\"raw\")\n";
  }

  // UDP has no handshake: datagrams are sent until one is written out.
  bool ProbeUdp() {
    const int s = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(FUdpPort);
    bool seen = false;
    for (int i = 0; i < 100 && !seen && FPeer.Running(); ++i) {
      const std::string probe = "probe " + std::to_string(i);
      sendto(s, probe.data(), probe.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
      seen = WaitUntilTrue(
          [&] {
            std::ifstream in(FOutput);
            return std::string(std::istreambuf_iterator<char>(in), {}).find("probe ") != std::string::npos;
          },
          100);
    }
    close(s);
    return seen;
  }

  TPeerProcess FPeer;
  std::string FFolder, FOutput;
  uint16_t FUdpPort = 0, FTcpPort = 0;
};
