#pragma once

// What the connection thread calls on its owner, the server proxy.

#include <cstdint>
#include <string>

#include "foundation/xml_document.h"

namespace quillan::client {

enum TServerClientState : std::uint8_t {
  CS_DISCONNECTED = 0,
  CS_RESOLVING = 1,
  CS_CONNECTING = 2,
  CS_CONNECTED = 3
};

class TQuillanConnection;

// Codes of SetLastResult.
enum TConnectionEvent : std::int32_t {
  ceNotResolved = 0,
  ceConnectFailed = 1,
  ceEnded = 2,
  ceLoggedIn = 3
};

// {32D05F57-01C7-4748-9300-6A01BECC04F1}; implemented without reference counting.
class IQuillanServer {
 public:
  virtual void SetState(TServerClientState State) = 0;
  virtual TServerClientState GetState() = 0;
  // One whole received packet; the document is reused after the call.
  virtual void PacketReceived(foundation::TXMLUnicode& Packet) = 0;
  // A connection event; the connection's LastResult holds the matching text.
  virtual void SetLastResult(std::int32_t Code, TQuillanConnection& Connection) = 0;
  virtual std::string GetName() = 0;
  virtual std::string GetLastError() = 0;
  // The connection thread is ending.
  virtual void Disconnected() = 0;

 protected:
  ~IQuillanServer() = default;
};

}  // namespace quillan::client
