#pragma once

// Real peers of the RSS/HTTP source's tests, each a child process (TPeerProcess) on a free
// loopback port: the scripted Python feed server (feed_server.py) and tinyproxy with a
// generated configuration; and a test CA with server certificates made by the openssl
// command.

#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "contract/tests/http_test_peer.h"
#include "foundation/tests/peer_process.h"

namespace quillan::plugins::rss::testing {

using contract::testing::UrlEncode;

class TFeedServer : public contract::testing::THttpTestPeer {
 public:
  explicit TFeedServer(const std::string& Cert = "", const std::string& Key = "")
      : THttpTestPeer(Args(Cert, Key)), FTls(!Cert.empty()) {}
  std::string URL(const std::string& Path, const std::string& Host = "127.0.0.1") const {
    return std::string(FTls ? "https://" : "http://") + Host + ":" + std::to_string(Port()) + Path;
  }

  struct TAnswer {
    TAnswer(int AStatus = 200, std::string AReason = "", std::string AContentType = "", std::string ABody = "",
            std::vector<std::string> AHeaders = {})
        : Status(AStatus), Reason(std::move(AReason)), ContentType(std::move(AContentType)), Body(std::move(ABody)),
          Headers(std::move(AHeaders)) {}
    int Status = 200;
    std::string Reason;
    std::string ContentType;
    std::string Body;
    std::vector<std::string> Headers;  // "Name: value"
    bool Gzip = false;
    double DelaySeconds = 0;
  };
  // Replaces (or adds) the answer of Path. Plain HTTP servers only.
  bool Set(const std::string& Path, const TAnswer& A) {
    std::string query = "/__set?path=" + UrlEncode(Path) + "&status=" + std::to_string(A.Status) +
                        "&reason=" + UrlEncode(A.Reason) + "&type=" + UrlEncode(A.ContentType) +
                        "&body=" + UrlEncode(A.Body) + "&gzip=" + (A.Gzip ? "1" : "0") +
                        "&delay=" + std::to_string(A.DelaySeconds);
    for (const auto& h : A.Headers) query += "&header=" + UrlEncode(h);
    return Control(query) == "ok";
  }
  // Headers of the last request to Path, one "Name: value" line each, in order.
  std::string Headers(const std::string& Path) { return Control("/__headers?path=" + UrlEncode(Path)); }
  // "METHOD query body-length" of the last request to Path.
  std::string Request(const std::string& Path) { return Control("/__request?path=" + UrlEncode(Path)); }
  // "start <path>" and "end <path>" lines of the answers, in order.
  std::string Events() { return Control("/__events"); }
  // The most answers under way at once.
  int MostInFlight() { return std::atoi(Control("/__inflight").c_str()); }
  int Count(const std::string& Path) { return std::atoi(Control("/__count?path=" + UrlEncode(Path)).c_str()); }

 protected:
  // A service built on the feed server (it imports feed_server.py), plain HTTP.
  struct TPlainService {};
  TFeedServer(TPlainService, const std::vector<std::string>& Args) : THttpTestPeer(Args), FTls(false) {}

 private:
  static std::vector<std::string> Args(const std::string& Cert, const std::string& Key) {
    std::vector<std::string> args = {"python3", std::string(QUILLAN_SOURCE_DIR) + "/plugins/RSSQuill/tests/feed_server.py"};
    if (!Cert.empty()) args.insert(args.end(), {"--cert", Cert, "--key", Key});
    return args;
  }

  bool FTls;
};

// tinyproxy in the foreground on a free port, adding its Via header.
class TTinyProxy {
 public:
  explicit TTinyProxy(const std::string& Folder) {
    FPort = StartTcpListenerPeer(FChild, [&](std::uint16_t Port) {
      const std::string conf = Folder + "/tinyproxy.conf";
      std::ofstream(conf) << "Port " << Port << "\nListen 127.0.0.1\nTimeout 30\nAllow 127.0.0.1\n"
                          << "ViaProxyName \"quillantestproxy\"\nMaxClients 20\nLogLevel Critical\n";
      return std::vector<std::string>{"tinyproxy", "-d", "-c", conf};
    });
  }
  int Port() const { return FPort; }
  bool Ready() const { return FPort != 0; }

 private:
  int FPort = 0;
  TPeerProcess FChild;
};

// A test CA and a server certificate for "localhost" only, made with the openssl command.
struct TTestCertificates {
  std::string CA, ServerCert, ServerKey, OtherCA;
  bool Made = false;

  explicit TTestCertificates(const std::string& Folder) {
    auto run = [](const std::string& Command) { return std::system((Command + " >/dev/null 2>&1").c_str()) == 0; };
    const std::string f = Folder + "/";
    const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes ";
    std::ofstream(f + "ext.cnf") << "subjectAltName=DNS:localhost\n";
    Made = run("openssl req -x509" + ec + "-keyout " + f + "ca.key -out " + f + "ca.pem -days 2 -subj /CN=QuillanTestCA") &&
           run("openssl req -x509" + ec + "-keyout " + f + "other.key -out " + f + "other.pem -days 2 -subj /CN=OtherCA") &&
           run("openssl req" + ec + "-keyout " + f + "srv.key -out " + f + "srv.csr -subj /CN=localhost") &&
           run("openssl x509 -req -in " + f + "srv.csr -CA " + f + "ca.pem -CAkey " + f + "ca.key -CAcreateserial -out " +
               f + "srv.pem -days 2 -extfile " + f + "ext.cnf");
    CA = f + "ca.pem";
    OtherCA = f + "other.pem";
    ServerCert = f + "srv.pem";
    ServerKey = f + "srv.key";
  }
};

}  // namespace quillan::plugins::rss::testing
