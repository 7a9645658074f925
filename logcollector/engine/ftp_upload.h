#pragma once

// One file upload by FTP: IPv4, passive, binary, a single CWD to the remote folder. The
// session is secured with TLS (AUTH TLS, certificate and host verified) when the server
// offers it and stays plain only when it does not. Status lines are our own, made from the
// server's reply codes; nothing the client sends (the password) reaches them.

#include <cstdint>
#include <functional>
#include <string>

#include "platform/export.h"

namespace quillan::logcollector {

struct QUILLAN_API TFTPUpload {
  std::string Host;
  int Port = 21;
  std::string User;
  std::string Password;
  std::string RemoteFolder;  // absolute, "/Customer Logs/Sites/voLog"
  std::string LocalFile;
  std::string RemoteName;
  // A proxy that takes user and site together: the session goes to the proxy, logging in
  // as User + "@" + Host.
  bool UseProxy = false;
  std::string ProxyHost;
  int ProxyPort = 21;
  // Certificates trusted for TLS; empty: the system's.
  std::string CAFile;
  int ConnectTimeoutMs = 10000;
};

struct QUILLAN_API TFTPEvents {
  std::function<void()> OnConnected;               // the server greeted us
  std::function<void(const std::string&)> OnStatus;
  std::function<void()> OnWorkBegin;               // the transfer starts
  std::function<void(std::int64_t Sent)> OnWork;   // bytes sent so far
};

enum class TFTPOutcome { foUploaded, foLoginRefused, foFailed };

struct QUILLAN_API TFTPResult {
  TFTPOutcome Outcome = TFTPOutcome::foFailed;
  int ResponseCode = 0;    // the server's last reply code
  std::string ReplyText;   // its text, without the code
  std::string Error;       // what failed, for foFailed
  bool Secured = false;    // the session ran under TLS
};

QUILLAN_API TFTPResult UploadByFTP(const TFTPUpload& Upload, const TFTPEvents& Events);

}  // namespace quillan::logcollector
