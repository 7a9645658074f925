/*
 * Sends one local file to an FTP server through libcurl and turns the outcome into a TFTPResult.
 * UploadByFTP sets up the transfer and blocks in it, while libcurl calls OnReply for server
 * replies and OnProgress for byte counts. Both callbacks share one TSession: the last reply code
 * stored by OnReply tells OnProgress when the data transfer has begun, and tells UploadByFTP
 * whether a failure was a refused login.
 */
#include "logcollector/engine/ftp_upload.h"

#include <curl/curl.h>

#include <cstdio>
#include <memory>
#include <mutex>

namespace quillan::logcollector {

namespace {

// Lives on the stack of UploadByFTP and reaches the callbacks as a raw pointer. It is filled by
// position there, so the order of the fields matters.
struct TSession {
  const TFTPUpload& Upload;
  const TFTPEvents& Events;
  TFTPResult Result;
  bool WorkBegun = false;
  // Starts at -1 so that a first count of 0 is reported too.
  curl_off_t LastSent = -1;
};

void Status(TSession& S, const std::string& Text) {
  if (S.Events.OnStatus) S.Events.OnStatus(Text);
}

// Every reply line of the server; the last line of a reply ("123 text") drives the status.
size_t OnReply(char* Data, size_t Size, size_t Count, void* User) {
  // The data has no closing zero, so its length comes from Size * Count. Every path must return
  // that full length, because libcurl takes any other value as an error and stops the transfer.
  auto& s = *static_cast<TSession*>(User);
  const size_t length = Size * Count;
  std::string line(Data, length);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  // Lets through "220 Ready", stored as code 220 and text "Ready", but not "220-Welcome", which
  // opens a reply of several lines.
  if (line.size() < 3 || (line.size() > 3 && line[3] != ' ')) return length;
  int code = 0;
  for (int i = 0; i < 3; ++i) {
    if (line[i] < '0' || line[i] > '9') return length;
    code = code * 10 + (line[i] - '0');
  }
  s.Result.ResponseCode = code;
  s.Result.ReplyText = line.size() > 4 ? line.substr(4) : std::string();
  switch (code) {
    case 220:
      if (s.Events.OnConnected) s.Events.OnConnected();
      break;
    case 234:
      s.Result.Secured = true;
      Status(s, "Secured the connection with TLS.");
      break;
    case 230:
      Status(s, "Logged in.");
      break;
    case 125:
    case 150:
      Status(s, "Storing " + s.Upload.RemoteName + ".");
      break;
    case 226:
      Status(s, "Transfer complete.");
      break;
    default:
      break;
  }
  return length;
}

int OnProgress(void* User, curl_off_t, curl_off_t, curl_off_t, curl_off_t Sent) {
  auto& s = *static_cast<TSession*>(User);
  // libcurl also calls this while connecting and logging in. A 1xx reply, such as 150, marks the
  // start of the data transfer; WorkBegun then keeps that state after a later reply changes the
  // code.
  if (!s.WorkBegun && s.Result.ResponseCode / 100 == 1) {
    s.WorkBegun = true;
    if (s.Events.OnWorkBegin) s.Events.OnWorkBegin();
  }
  // libcurl calls repeatedly even when nothing has moved, so equal counts are not passed on.
  if (s.WorkBegun && Sent != s.LastSent) {
    s.LastSent = Sent;
    if (s.Events.OnWork) s.Events.OnWork(static_cast<std::int64_t>(Sent));
  }
  // Any value other than 0 would generally make libcurl abort the transfer.
  return 0;
}

// Escapes every character of one path name that a URL cannot carry as it is.
std::string Escape(CURL* Curl, const std::string& Text) {
  char* escaped = curl_easy_escape(Curl, Text.c_str(), static_cast<int>(Text.size()));
  std::string out = escaped ? escaped : "";
  curl_free(escaped);
  return out;
}

// The folder is split first because Escape would also encode its slashes. "/Customer Logs/Sites"
// with "a.zip" gives "/%2FCustomer%20Logs/Sites/a.zip".
std::string UrlPath(CURL* Curl, const TFTPUpload& U) {
  // "%2F" keeps the folder absolute: the single CWD then names it from the root.
  std::string path = "/%2F";
  std::string folder = U.RemoteFolder;
  while (!folder.empty() && folder.front() == '/') folder.erase(0, 1);
  for (size_t from = 0; from <= folder.size();) {
    const size_t slash = folder.find('/', from);
    const std::string name = folder.substr(from, slash == std::string::npos ? std::string::npos : slash - from);
    // The starting text is 4 characters long, so the first name gets no slash before it. Empty
    // names from doubled or trailing slashes are left out.
    if (!name.empty()) path += (path.size() > 4 ? "/" : "") + Escape(Curl, name);
    if (slash == std::string::npos) break;
    from = slash + 1;
  }
  return path + "/" + Escape(Curl, U.RemoteName);
}

void GlobalInit() {
  // Uploads may start from several threads, and the flag lets just one of them run the
  // process-wide setup while the others wait for it.
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

TFTPResult UploadByFTP(const TFTPUpload& Upload, const TFTPEvents& Events) {
  GlobalInit();
  TSession s{Upload, Events, {}, false, -1};
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) {
    s.Result.Error = "Could not start an FTP session";
    return s.Result;
  }
  std::unique_ptr<FILE, decltype(&std::fclose)> file(std::fopen(Upload.LocalFile.c_str(), "rb"), std::fclose);
  if (!file) {
    s.Result.Error = "Cannot open " + Upload.LocalFile;
    return s.Result;
  }
  std::fseek(file.get(), 0, SEEK_END);
  const long size = std::ftell(file.get());
  // Reading starts at the current position, so without going back to the start there would be
  // nothing left to send.
  std::fseek(file.get(), 0, SEEK_SET);

  const std::string host = Upload.UseProxy ? Upload.ProxyHost : Upload.Host;
  const int port = Upload.UseProxy ? Upload.ProxyPort : Upload.Port;
  // Through a proxy the connection goes to the proxy's host and port, and the real server is named
  // inside the login as "user@host".
  const std::string user = Upload.UseProxy ? Upload.User + "@" + Upload.Host : Upload.User;
  const std::string url = "ftp://" + host + ":" + std::to_string(port) + UrlPath(curl.get(), Upload);
  char error[CURL_ERROR_SIZE] = {};

  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "ftp");
  curl_easy_setopt(c, CURLOPT_USERNAME, user.c_str());
  curl_easy_setopt(c, CURLOPT_PASSWORD, Upload.Password.c_str());
  curl_easy_setopt(c, CURLOPT_IPRESOLVE, CURL_IPRESOLVE_V4);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(Upload.ConnectTimeoutMs));
  // A server that stops answering ends the upload instead of holding it for ever.
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  // Together with the limit above: a speed below 1 byte a second for 60 seconds ends the transfer
  // with an error.
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, 60L);
  // One CWD with the whole path, which is what the "%2F" at the start of the URL path is made for.
  curl_easy_setopt(c, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_SINGLECWD));
  curl_easy_setopt(c, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_TRY));
  curl_easy_setopt(c, CURLOPT_FTPSSLAUTH, static_cast<long>(CURLFTPAUTH_TLS));
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!Upload.CAFile.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, Upload.CAFile.c_str());
  curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(c, CURLOPT_READDATA, file.get());
  curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(size));
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, OnReply);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &s);
  // Progress is off by default in libcurl, and OnProgress would not be called without this.
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, OnProgress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &s);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  // Keeps libcurl from using signals for timeouts, which matters in a program with several
  // threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);

  Status(s, "Connecting to " + host + ":" + std::to_string(port) + ".");
  const CURLcode rc = curl_easy_perform(c);
  // Closing the session can still exchange a last command with the server and so call OnReply; the
  // session data and the error buffer have to be alive here.
  curl.reset();
  Status(s, "Disconnected.");
  if (rc == CURLE_OK) {
    s.Result.Outcome = TFTPOutcome::foUploaded;
  } else if (rc == CURLE_LOGIN_DENIED || s.Result.ResponseCode == 530 || s.Result.ResponseCode == 430) {
    s.Result.Outcome = TFTPOutcome::foLoginRefused;
    // The last reply seen need not be the refusal itself, so any other code is set to 530; the
    // caller gets 530 or 430 for a refused login.
    if (s.Result.ResponseCode != 530 && s.Result.ResponseCode != 430) s.Result.ResponseCode = 530;
  } else {
    // libcurl does not fill the buffer for every error, so the general text for the code stands in
    // when it is empty.
    s.Result.Error = error[0] ? error : curl_easy_strerror(rc);
  }
  return s.Result;
}

}  // namespace quillan::logcollector
