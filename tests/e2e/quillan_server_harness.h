#pragma once

// Starts the real voQuillanServer on a free loopback port with private data folders, and
// talks the client protocol to it. Shared by every end-to-end test.
//
//   TServerProcess server;                       // QUILLAN_BIN_DIR/voQuillanServer
//   TProtocolClient client(server.Port());
//   client.Send(R"(<packet type="api"/>)");
//   auto quills = client.Expect("quills");       // skips nothing: fails on another type
//   server.WaitForLog("Quillan client connected");

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "foundation/base64.h"
#include "foundation/xml_document.h"

namespace quillan::e2e {

using Packet = std::unique_ptr<foundation::TXMLUnicode>;

inline std::string ReadWholeFile(const std::string& Path) {
  std::ifstream in(Path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Text as an XML attribute value.
inline std::string XmlAttr(std::string_view Text) {
  std::string out;
  for (char c : Text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

inline std::string Base64(std::string_view Bytes) { return foundation::EncodeBase64(Bytes); }

using TEnvironment = std::vector<std::pair<std::string, std::string>>;

// Runs Args (a program on PATH or a path) with Env set, its standard output and error into
// Output when given; its exit code, or -1 when it had to be killed after TimeoutMs.
inline int RunCommand(const std::vector<std::string>& Args, const TEnvironment& Env = {},
                      std::string* Output = nullptr, int TimeoutMs = 10000) {
  char pattern[] = "/tmp/quillan-run-XXXXXX";
  const int out = Output != nullptr ? mkstemp(pattern) : open("/dev/null", O_WRONLY);
  const pid_t pid = fork();
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (out >= 0) {
      dup2(out, 1);
      dup2(out, 2);
    }
    for (const auto& [name, value] : Env) setenv(name.c_str(), value.c_str(), 1);
    std::vector<std::string> args = Args;
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  bool ended = false;
  for (int waited = 0; waited <= TimeoutMs && !ended; waited += 5) {
    ended = waitpid(pid, &status, WNOHANG) == pid;
    if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (!ended) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  if (out >= 0) close(out);
  if (Output != nullptr) {
    *Output = ReadWholeFile(pattern);
    unlink(pattern);
  }
  return ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// "voQuillanServer -STOP" for the instances that use RuntimeDir; its exit code as RunCommand.
inline int SendStopRequest(const std::string& RuntimeDir, std::string* Output = nullptr) {
  return RunCommand({std::string(QUILLAN_BIN_DIR) + "/voQuillanServer", "-STOP"}, {{"XDG_RUNTIME_DIR", RuntimeDir}},
                    Output);
}

// True when nothing listens on Port of the loopback address.
inline bool PortRefused(std::uint16_t Port) {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(Port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool refused = connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 && errno == ECONNREFUSED;
  close(s);
  return refused;
}

class TServerProcess {
 public:
  struct TOptions {
    std::uint32_t IdleTimeoutMs = 0;  // 0: the server's default
    std::vector<std::pair<std::string, std::string>> Env;
    std::vector<std::string> Args;
    // The limits on open descriptors the server starts with (0: the test's own).
    rlim_t OpenFilesSoft = 0;
    rlim_t OpenFilesHard = 0;
  };

  TServerProcess() : TServerProcess(TOptions{}) {}
  explicit TServerProcess(const TOptions& Options) {
    char pattern[] = "/tmp/quillan-e2e-XXXXXX";
    const char* made = mkdtemp(pattern);
    if (made == nullptr) return;
    FFolder = made;
    for (const char* sub : {"/data", "/config", "/runtime"}) std::filesystem::create_directories(FFolder + sub);
    // A runtime folder is the user's alone, as the toolkit of a windowed server checks.
    std::filesystem::permissions(FFolder + "/runtime", std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace);
    const std::string portFile = FFolder + "/port";
    const std::string logFile = FFolder + "/server.log";
    std::vector<std::string> args = {std::string(QUILLAN_BIN_DIR) + "/voQuillanServer", "--port", "0",
                                     "--port-file", portFile};
    if (Options.IdleTimeoutMs > 0) {
      args.push_back("--idle-timeout");
      args.push_back(std::to_string(Options.IdleTimeoutMs));
    }
    args.insert(args.end(), Options.Args.begin(), Options.Args.end());
    FPid = fork();
    if (FPid == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      const int log = open(logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (log >= 0) dup2(log, 2);
      setenv("XDG_DATA_HOME", (FFolder + "/data").c_str(), 1);
      setenv("XDG_CONFIG_HOME", (FFolder + "/config").c_str(), 1);
      setenv("XDG_RUNTIME_DIR", (FFolder + "/runtime").c_str(), 1);
      unsetenv("QUILLAN_PORT");
      // Headless unless a test names a display: a developer's desktop session opens no windows.
      unsetenv("DISPLAY");
      unsetenv("WAYLAND_DISPLAY");
      for (const auto& [name, value] : Options.Env) setenv(name.c_str(), value.c_str(), 1);
      if (Options.OpenFilesSoft > 0 || Options.OpenFilesHard > 0) {
        rlimit limit{};
        getrlimit(RLIMIT_NOFILE, &limit);
        if (Options.OpenFilesHard > 0) limit.rlim_max = Options.OpenFilesHard;
        if (Options.OpenFilesSoft > 0) limit.rlim_cur = Options.OpenFilesSoft;
        if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(126);
      }
      std::vector<char*> argv;
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    for (int i = 0; i < 1000 && FPort == 0; ++i) {
      const std::string text = ReadWholeFile(portFile);
      if (!text.empty()) FPort = static_cast<std::uint16_t>(std::atoi(text.c_str()));
      if (FPort == 0) {
        if (!Alive()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    }
  }
  ~TServerProcess() {
    Stop();
    if (!FFolder.empty()) {
      std::error_code ec;
      std::filesystem::remove_all(FFolder, ec);
    }
  }
  TServerProcess(const TServerProcess&) = delete;
  TServerProcess& operator=(const TServerProcess&) = delete;

  std::uint16_t Port() const { return FPort; }
  pid_t Pid() const { return FPid; }
  const std::string& Folder() const { return FFolder; }
  // The server's standard error followed by its log files (in the data folder's "logs").
  std::string LogText() const {
    std::string text = ReadWholeFile(FFolder + "/server.log");
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(FFolder + "/data", ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      if (it->is_regular_file() && it->path().extension() == ".log") text += ReadWholeFile(it->path().string());
    }
    return text;
  }
  // What a sanitizer build of the server reported on standard error ("" when nothing).
  std::string SanitizerReport() const {
    const std::string text = ReadWholeFile(FFolder + "/server.log");
    for (const char* marker : {"ERROR: AddressSanitizer", "WARNING: ThreadSanitizer", "runtime error:",
                               "ERROR: LeakSanitizer"}) {
      const size_t at = text.find(marker);
      if (at != std::string::npos) return text.substr(at, 4000);
    }
    return {};
  }
  // Only the log files.
  std::string LogFileText() const {
    const std::string all = LogText();
    return all.substr(ReadWholeFile(FFolder + "/server.log").size());
  }

  bool WaitForLog(std::string_view Text, int TimeoutMs = 10000) const {
    return WaitForLogWhere([&](const std::string& Log) { return Log.find(Text) != std::string::npos; }, TimeoutMs);
  }
  // For a line whose wording depends on timing, such as the name a source has while the
  // server is still adding it.
  bool WaitForLog(const std::regex& Pattern, int TimeoutMs = 10000) const {
    return WaitForLogWhere([&](const std::string& Log) { return std::regex_search(Log, Pattern); }, TimeoutMs);
  }

  bool Alive() {
    if (FPid <= 0) return false;
    int status = 0;
    const pid_t r = waitpid(FPid, &status, WNOHANG);
    if (r == FPid) {
      FStatus = status;
      FPid = -1;
      return false;
    }
    return true;
  }

  // The runtime folder the server is started with (unless the options name another).
  std::string RuntimeDir() const { return FFolder + "/runtime"; }

  // Waits (bounded) for the server to end by itself: the exit status as waitpid gives it, or
  // -1 when it did not and had to be ended.
  int WaitForExit(int TimeoutMs = 10000) {
    for (int waited = 0; waited < TimeoutMs && Alive(); waited += 10)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!Alive()) return FStatus;
    Stop();
    return -1;
  }

  // SIGTERM and wait (bounded, then SIGKILL); the exit status as waitpid gives it.
  int Stop() {
    if (FPid > 0) {
      kill(FPid, SIGTERM);
      for (int i = 0; i < 1000 && Alive(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      if (FPid > 0) {
        kill(FPid, SIGKILL);
        int status = 0;
        waitpid(FPid, &status, 0);
        FStatus = status;
        FPid = -1;
      }
    }
    return FStatus;
  }

 private:
  template <class TFound>
  bool WaitForLogWhere(const TFound& Found, int TimeoutMs) const {
    for (int waited = 0; waited <= TimeoutMs; waited += 10) {
      if (Found(LogText())) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  std::string FFolder;
  pid_t FPid = -1;
  int FStatus = -1;
  std::uint16_t FPort = 0;
};

class TProtocolClient {
 public:
  TProtocolClient() = default;
  // ReceiveBuffer > 0 sets SO_RCVBUF before connecting (a client that reads slowly).
  explicit TProtocolClient(std::uint16_t Port, int ReceiveBuffer = 0) { Connect(Port, ReceiveBuffer); }
  ~TProtocolClient() { Close(); }
  TProtocolClient(const TProtocolClient&) = delete;
  TProtocolClient& operator=(const TProtocolClient&) = delete;

  // Retries a refused connect a few times: a burst of connections can overflow the
  // server's listen backlog.
  bool Connect(std::uint16_t Port, int ReceiveBuffer = 0) {
    for (int attempt = 0; attempt < 20; ++attempt) {
      if (ConnectOnce(Port, ReceiveBuffer)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  bool ConnectOnce(std::uint16_t Port, int ReceiveBuffer) {
    Close();
    FSocket = socket(AF_INET, SOCK_STREAM, 0);
    if (FSocket < 0) return false;
    if (ReceiveBuffer > 0) setsockopt(FSocket, SOL_SOCKET, SO_RCVBUF, &ReceiveBuffer, sizeof ReceiveBuffer);
    int one = 1;
    setsockopt(FSocket, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(Port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return connect(FSocket, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  void Close() {
    if (FSocket >= 0) close(FSocket);
    FSocket = -1;
  }
  int Handle() const { return FSocket; }
  // Gives the socket up to the caller.
  int Release() {
    const int socket = FSocket;
    FSocket = -1;
    return socket;
  }
  // Takes over a connected socket, such as one a fake server in a test accepted.
  void Adopt(int Socket) {
    Close();
    FPending.clear();
    FSocket = Socket;
  }

  bool SendRaw(std::string_view Bytes) {
    size_t sent = 0;
    while (sent < Bytes.size()) {
      const ssize_t n = send(FSocket, Bytes.data() + sent, Bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return false;
      sent += static_cast<size_t>(n);
    }
    return true;
  }
  static std::string Frame(std::string_view Xml) {
    char header[16];
    std::snprintf(header, sizeof header, "%08X\r\n", static_cast<unsigned>(Xml.size()));
    return std::string(header) + std::string(Xml);
  }
  bool Send(std::string_view Xml) { return SendRaw(Frame(Xml)); }

  // One message's document text; false on time-out or close.
  bool ReceiveText(std::string& Xml, int TimeoutMs = 10000) {
    std::string header;
    if (!ReadExactly(10, header, TimeoutMs)) return false;
    const unsigned long size = std::strtoul(header.substr(0, 8).c_str(), nullptr, 16);
    return ReadExactly(size, Xml, TimeoutMs);
  }
  Packet Receive(int TimeoutMs = 10000) {
    std::string text;
    if (!ReceiveText(text, TimeoutMs)) return nullptr;
    auto doc = std::make_unique<foundation::TXMLUnicode>();
    doc->LoadFromString(text);
    return doc;
  }
  // The next message, which must be of Type; null (and the message kept in LastText) if not.
  Packet Expect(std::string_view Type, int TimeoutMs = 10000) {
    std::string text;
    if (!ReceiveText(text, TimeoutMs)) {
      LastText = "(nothing)";
      return nullptr;
    }
    LastText = text;
    auto doc = std::make_unique<foundation::TXMLUnicode>();
    doc->LoadFromString(text);
    if (doc->Root() == nullptr || doc->Root()->Attrib("type").Value() != Type) return nullptr;
    return doc;
  }
  // True when the server closed the connection within TimeoutMs (pending data is dropped).
  bool ClosedByPeer(int TimeoutMs = 10000) {
    char buffer[4096];
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
    while (std::chrono::steady_clock::now() < end) {
      pollfd p{FSocket, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      const ssize_t n = recv(FSocket, buffer, sizeof buffer, 0);
      if (n <= 0) return true;
    }
    return false;
  }
  // True when nothing arrives within Ms.
  bool Quiet(int Ms) {
    pollfd p{FSocket, POLLIN, 0};
    return poll(&p, 1, Ms) == 0 && FPending.empty();
  }

  std::string LastText;

 private:
  bool ReadExactly(size_t Size, std::string& Out, int TimeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
    while (FPending.size() < Size) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd p{FSocket, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char buffer[65536];
      const ssize_t n = recv(FSocket, buffer, sizeof buffer, 0);
      if (n <= 0) return false;
      FPending.append(buffer, static_cast<size_t>(n));
    }
    Out = FPending.substr(0, Size);
    FPending.erase(0, Size);
    return true;
  }

  int FSocket = -1;
  std::string FPending;
};

// Attribute of a packet's root (or "" when the packet is null).
inline std::string Attr(const Packet& P, std::string_view Name) {
  return P && P->Root() ? P->Root()->Attrib(Name).Value() : std::string();
}
inline bool HasAttr(const Packet& P, std::string_view Name) { return P && P->Root() && P->Root()->AttribExists(Name); }

// A TestQuill "cfg" settings document with one value per (t, c, r, v).
inline std::string TestQuillConfig(const std::vector<std::vector<std::string>>& Values, std::string_view Extra = {}) {
  std::string xml = "<cfg>" + std::string(Extra);
  for (const auto& v : Values)
    xml += "<value t=\"" + XmlAttr(v[0]) + "\" c=\"" + XmlAttr(v[1]) + "\" r=\"" + XmlAttr(v[2]) + "\" v=\"" +
           XmlAttr(v[3]) + "\"/>";
  return xml + "</cfg>";
}

// Adds a TestQuill source through the protocol; the "add" reply (pushes to this client,
// when it logged in, are skipped).
inline Packet AddTestSource(TProtocolClient& Client, std::string_view Name, std::string_view ConfigXml) {
  Client.Send("<packet type=\"add\" name=\"" + XmlAttr(Name) + "\" factory=\"TestQuill\" cfg=\"" +
              Base64(ConfigXml) + "\"/>");
  for (int i = 0; i < 10; ++i) {
    Packet p = Client.Receive();
    if (!p) return nullptr;
    if (Attr(p, "type") == "add") return p;
  }
  return nullptr;
}

// Names of the sources a "quills" request lists; {"<no list>"} when no list came.
inline std::vector<std::string> ListedSources(TProtocolClient& Client) {
  Client.Send(R"(<packet type="quills"/>)");
  Packet list = Client.Expect("quills");
  if (!list) return {"<no list>"};
  std::vector<std::string> names;
  for (int i = 0; i < list->Root()->Count(); ++i) names.push_back(list->Root()->GetElement(i)->Attrib("name").Value());
  return names;
}

// A value through "gettext"; "<none>" when no reply came within TimeoutMs.
inline std::string GetText(TProtocolClient& Client, std::string_view Source, std::string_view T, std::string_view C,
                           std::string_view R, int TimeoutMs = 10000) {
  Client.Send("<packet type=\"gettext\" quill=\"" + XmlAttr(Source) + "\" id=\"1\" t=\"" + XmlAttr(T) + "\" c=\"" +
              XmlAttr(C) + "\" r=\"" + XmlAttr(R) + "\"/>");
  Packet p = Client.Expect("data", TimeoutMs);
  return p ? Attr(p, "data") : std::string("<none>");
}

}  // namespace quillan::e2e
