#pragma once

// End-to-end tests of the file sources: the real server program on a free loopback port,
// with the built plug-ins, and a protocol client that logs in, adds sources and reads.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "foundation/base64.h"
#include "foundation/xml_document.h"
#include "plugins/FileSourceKit/tests/source_test_support.h"

namespace quillan::plugins::testing {

// voQuillanServer from the build, on a port of its own choosing, with its data and
// settings folders in a temporary folder. Stopped with SIGTERM (SIGKILL after 10 s).
class TServerProcess {
 public:
  TServerProcess() {
    const std::string portFile = FFolder.File("port");
    FPid = fork();
    if (FPid == 0) {
      setenv("XDG_DATA_HOME", FFolder.File("data").c_str(), 1);
      setenv("XDG_CONFIG_HOME", FFolder.File("config").c_str(), 1);
      setenv("XDG_RUNTIME_DIR", FFolder.File("").c_str(), 1);
      unsetenv("DISPLAY");
      unsetenv("WAYLAND_DISPLAY");
      const std::string exe = std::string(QUILLAN_BIN_DIR) + "/voQuillanServer";
      execl(exe.c_str(), exe.c_str(), "--port", "0", "--port-file", portFile.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    for (int i = 0; i < 200 && FPort == 0; ++i) {
      std::ifstream in(portFile);
      if (!(in >> FPort)) FPort = 0;
      if (FPort == 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  ~TServerProcess() { Stop(); }

  // Asks for an orderly stop and gives the exit code; -1 when the program died by a
  // signal (a crash while unloading, for instance) or had to be killed.
  int Stop() {
    if (FPid <= 0) return FExitCode;
    kill(FPid, SIGTERM);
    int status = 0;
    for (int i = 0; i < 200; ++i) {
      if (waitpid(FPid, &status, WNOHANG) == FPid) {
        FPid = -1;
        FExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return FExitCode;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(FPid, SIGKILL);
    waitpid(FPid, nullptr, 0);
    FPid = -1;
    return FExitCode = -1;
  }
  int Port() const { return FPort; }

 private:
  TTempFolder FFolder;
  pid_t FPid = -1;
  int FPort = 0;
  int FExitCode = -1;
};

// One protocol connection: length-prefixed XML packets both ways. Packets that arrive
// while another is awaited are kept for later waits.
class TProtocolClient {
 public:
  explicit TProtocolClient(int Port) {
    FSocket = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(Port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(FSocket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      close(FSocket);
      FSocket = -1;
    }
  }
  ~TProtocolClient() {
    if (FSocket >= 0) close(FSocket);
  }
  bool Connected() const { return FSocket >= 0; }

  bool Send(const std::string& Xml) {
    char header[16];
    std::snprintf(header, sizeof header, "%08X\r\n", static_cast<unsigned>(Xml.size()));
    const std::string bytes = header + Xml;
    std::size_t sent = 0;
    while (sent < bytes.size()) {
      const ssize_t n = ::send(FSocket, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return false;
      sent += static_cast<std::size_t>(n);
    }
    return true;
  }

  // The first packet (kept or new) that Match accepts; null after Timeout.
  std::unique_ptr<foundation::TXMLUnicode> WaitFor(const std::function<bool(const foundation::TXMLElement&)>& Match,
                                                   std::chrono::milliseconds Timeout = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + Timeout;
    for (;;) {
      for (auto it = FKept.begin(); it != FKept.end(); ++it) {
        if ((*it)->Root() != nullptr && Match(*(*it)->Root())) {
          auto packet = std::move(*it);
          FKept.erase(it);
          return packet;
        }
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return nullptr;
      auto packet = ReadPacket(static_cast<int>(left.count()));
      if (!packet) return nullptr;
      FKept.push_back(std::move(packet));
    }
  }
  std::unique_ptr<foundation::TXMLUnicode> WaitForType(const std::string& Type,
                                                       std::chrono::milliseconds Timeout = std::chrono::seconds(10)) {
    return WaitFor([&](const foundation::TXMLElement& Root) { return Root.Attrib("type").Value() == Type; }, Timeout);
  }
  // A change push for Source and Table.
  bool WaitForChange(const std::string& Source, const std::string& Table,
                     std::chrono::milliseconds Timeout = std::chrono::seconds(10)) {
    return WaitFor(
               [&](const foundation::TXMLElement& Root) {
                 return Root.Attrib("type").Value() == "c" && Root.Attrib("n").Value() == Source &&
                        Root.Attrib("t").Value() == Table;
               },
               Timeout) != nullptr;
  }
  // Drops every kept change push.
  void ForgetChanges() {
    std::erase_if(FKept, [](const auto& p) { return p->Root() != nullptr && p->Root()->Attrib("type").Value() == "c"; });
  }

  // Logs in as a manager (and so receives change pushes).
  bool Login() { return Send("<packet type=\"manager\"/>") && WaitForType("quills") != nullptr; }

  // Adds a source of Factory with the settings element Settings ("<cfg>...</cfg>").
  bool AddSource(const std::string& Name, const std::string& Factory, const std::string& Settings) {
    if (!Send("<packet type=\"add\" name=\"" + Name + "\" factory=\"" + Factory + "\" cfg=\"" +
              foundation::EncodeBase64(Settings) + "\"/>"))
      return false;
    auto reply = WaitForType("add");
    return reply && reply->Root()->AttribExists("success");
  }

  // A value: the "data" attribute of the reply; "<none>" when no reply came.
  std::string GetText(const std::string& Source, const std::string& Attributes, const std::string& Children = "") {
    const int id = ++FNextId;
    Send("<packet type=\"gettext\" quill=\"" + Source + "\" id=\"" + std::to_string(id) + "\" " + Attributes + ">" +
         Children + "</packet>");
    auto reply = WaitFor([&](const foundation::TXMLElement& Root) {
      return Root.Attrib("type").Value() == "data" && Root.Attrib("id").AsInteger(0) == id;
    });
    return reply ? reply->Root()->Attrib("data").Value() : "<none>";
  }

  // The text of a reply packet, without declaration and without the line breaks the
  // server writes between elements.
  static std::string Text(const foundation::TXMLUnicode& Packet) {
    foundation::TXMLUnicode copy;
    copy.Assign(&Packet);
    copy.SetWriteDocType(false);
    std::string text;
    copy.SaveToString(text, false);
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text.compare(i, 2, "\r\n") == 0) {
        ++i;
        continue;
      }
      out.push_back(text[i]);
    }
    return out;
  }

 private:
  bool ReadExactly(char* Buffer, std::size_t Size, int TimeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
    std::size_t got = 0;
    while (got < Size) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd fd{FSocket, POLLIN, 0};
      if (poll(&fd, 1, static_cast<int>(left.count())) <= 0) return false;
      const ssize_t n = recv(FSocket, Buffer + got, Size - got, 0);
      if (n <= 0) return false;
      got += static_cast<std::size_t>(n);
    }
    return true;
  }

  std::unique_ptr<foundation::TXMLUnicode> ReadPacket(int TimeoutMs) {
    char header[10];
    if (FSocket < 0 || !ReadExactly(header, sizeof header, TimeoutMs)) return nullptr;
    const unsigned long length = std::strtoul(std::string(header, 8).c_str(), nullptr, 16);
    if (length > (16u << 20)) return nullptr;
    std::string body(length, '\0');
    if (!ReadExactly(body.data(), length, 10000)) return nullptr;
    auto packet = std::make_unique<foundation::TXMLUnicode>();
    packet->LoadFromBuffer(body.data(), body.size());
    return packet;
  }

  int FSocket = -1;
  int FNextId = 0;
  std::deque<std::unique_ptr<foundation::TXMLUnicode>> FKept;
};

// Settings text: <cfg> with the given children.
inline std::string Cfg(const std::vector<std::pair<std::string, std::string>>& Elements, const std::string& Extra = "") {
  foundation::TXMLUnicode doc;
  doc.CreateElement("cfg");
  for (const auto& [name, text] : Elements) doc.WriteElement(name, std::string_view(text));
  doc.SetWriteDocType(false);
  std::string text;
  doc.SaveToString(text, false);
  if (!Extra.empty()) text.insert(text.rfind("</cfg>"), Extra);
  return text;
}

}  // namespace quillan::plugins::testing
