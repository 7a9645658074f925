#pragma once

// Tests of the WebSocket source: a source held the way the host holds one, with short
// watchdog times, fed by the scripted peer.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "contract/tests/request_document.h"
#include "plugins/FileSourceKit/tests/recording_wrapper.h"
#include "plugins/FileSourceKit/tests/source_test_support.h"
#include "plugins/WebSocketQuill/tests/peer/test_pki.h"
#include "plugins/WebSocketQuill/tests/peer/websocket_peer.h"
#include "plugins/WebSocketQuill/websocket_source.h"

namespace quillan::plugins::testing {

using websocket::TQNConfig;
using websocket::TWebSocketDialogRunner;
using websocket::TWebSocketSource;

inline contract::TWebSocketClientOptions FastClientOptions() {
  contract::TWebSocketClientOptions options = TWebSocketSource::DefaultClientOptions();
  options.ReconnectIntervalMs = 100;
  options.ConnectTimeoutMs = 5000;
  options.CloseTimeoutMs = 500;
  return options;
}

// The certificates of the TLS tests, made once; the CA is what the process trusts
// (SSL_CERT_FILE), set before any client starts.
struct TTrustedPKI {
  TTestPKI PKI;
  std::string CAFile;
  static const TTrustedPKI& Get() {
    static TTrustedPKI instance = [] {
      TTrustedPKI t;
      t.PKI = MakeTestPKI({"DNS:localhost", "IP:127.0.0.1"});
      t.CAFile = (fs::temp_directory_path() / ("quillan_ws_ca_" + std::to_string(::getpid()) + ".pem")).string();
      std::ofstream(t.CAFile) << t.PKI.CACertificate;
      setenv("SSL_CERT_FILE", t.CAFile.c_str(), 1);
      return t;
    }();
    return instance;
  }
};

struct TWebSocketFixture {
  TRecordingWrapper Wrapper;
  contract::TInterfacePtr<TWebSocketSource> Source;

  explicit TWebSocketFixture(TWebSocketDialogRunner Runner = {},
                             contract::TWebSocketClientOptions Options = FastClientOptions())
      : Source(new TWebSocketSource(std::move(Runner), std::move(Options))) {
    Source->Init(&Wrapper);
  }
  ~TWebSocketFixture() {
    Source->BeforeShutdown();
    Source->UnlinkWrapper();
  }

  void Load(const std::vector<std::pair<std::string, std::string>>& Settings) {
    LoadSettings(*Source, TSettingsSpec{Settings, {}});
  }
  // Loads Settings with hostURL = URL and waits for the connection.
  bool Connect(const std::string& URL, std::vector<std::pair<std::string, std::string>> Settings = {}) {
    Settings.insert(Settings.begin(), {"hostURL", URL});
    Load(Settings);
    return Wrapper.WaitForLog("Connected.");
  }
  std::string Value(const std::string& Column, const std::string& Row, bool* Found = nullptr) {
    std::string value;
    const bool found = Request(*Source, contract::testing::TRequestShape{{{"t", ""}, {"c", Column}, {"r", Row}}, {}, {}}, value);
    if (Found != nullptr) *Found = found;
    return found ? value : "<none>";
  }
  // Index of the first log line containing Text at or after From; -1 when none.
  int LogIndex(const std::string& Text, int From = 0) {
    const auto log = Wrapper.Log();
    for (int i = From; i < static_cast<int>(log.size()); ++i)
      if (log[i].Text.find(Text) != std::string::npos) return i;
    return -1;
  }
};

}  // namespace quillan::plugins::testing
