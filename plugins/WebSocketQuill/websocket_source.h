#pragma once

// The WebSocket source: follows a ws:// or wss:// server and serves its newest text message,
// as plain text, as an XML document (optionally through an XSLT style sheet) or as JSON, in
// one table named "".
//
// Messages arrive on the client's thread, are parsed there outside the lock and swapped in
// under it; DataChanged follows after the lock is released. The client runs only with the
// settings it was started with: settings change while it is stopped and joined.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "contract/quillan_interfaces.h"
#include "contract/settings_source.h"
#include "contract/source_factory.h"
#include "contract/websocket_client.h"
#include "foundation/xml_document.h"
#include "plugins/WebSocketQuill/websocket_config.h"

namespace quillan::plugins::websocket {

using contract::IQuillan;
using contract::IXML;
using contract::TResultArray;
using foundation::TXMLUnicode;

inline constexpr const char* kWebSocketSourceName = "WebSocket Quillan Source";

// Shows the setup dialog modally on a copy of the settings; true (Config written) on OK.
using TWebSocketDialogRunner = std::function<bool(TQNConfig& Config)>;

class TWebSocketSource final : public contract::TSettingsSource<TQNConfig, TWebSocketDialogRunner> {
 public:
  // ClientOptions: the watchdog and bounds of the client (tests shorten them).
  explicit TWebSocketSource(TWebSocketDialogRunner DialogRunner = {},
                            contract::TWebSocketClientOptions ClientOptions = DefaultClientOptions());
  ~TWebSocketSource() override;

  static contract::TWebSocketClientOptions DefaultClientOptions();

  // IQuillan
  void UnlinkWrapper() override;
  std::int32_t GetRepresentMode() override;
  bool GetBrowseData(TXMLUnicode* Request, std::string_view Table, IXML* xml) override;
  bool Configure() override;
  std::string GetConfigDescription() override;
  bool GetDataFromXML(TXMLUnicode* Request, std::string& Data) override;
  bool GetMultiDataFromXML(TXMLUnicode* Request, TResultArray& Data) override;
  void SaveToXML(IXML* xml) override;
  void LoadFromXML(IXML* xml) override;

  // One received text message (UTF-8), as the client hands it over; dropped while the
  // source does not consider itself connected.
  void ProcessMessage(std::string_view Data);

  bool Connected() const noexcept { return FConnected.load(); }

 private:
  // Starts the client with the settings in force; the client is stopped. Under FCommLock.
  void InitComm();
  // Stops and joins the client. Under FCommLock.
  void DeInitComm();

  // The document a message makes with the settings the client runs with; null (logged)
  // when the message is not accepted.
  std::unique_ptr<TXMLUnicode> BuildDocument(std::string_view Data);
  std::unique_ptr<TXMLUnicode> TransformMessage(std::string_view XMLText, const std::string& XSLTFile);
  // Under FLock.
  bool FindValue(const std::string& Column, const std::string& Row);

  // FLock guards the document and settings.
  bool FUnlinked = false;
  std::string FData;
  std::unique_ptr<TXMLUnicode> FXML;
  std::atomic<bool> FConnected{false};

  // Stopping, changing settings and starting again happen as one step.
  std::mutex FCommLock;
  // The settings the running client works with: written only while it is stopped.
  TQNConfig FActive;
  contract::TWebSocketClient FWSClient;
};

// GetLastError clears the text it answers.
class TWebSocketSourceFactory final : public contract::TClearingSourceFactory {
 public:
  explicit TWebSocketSourceFactory(TWebSocketDialogRunner DialogRunner = {});
};

}  // namespace quillan::plugins::websocket
