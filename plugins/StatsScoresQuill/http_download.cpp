/*
 * Performs one GET by driving a single libcurl easy handle through a multi handle, which lets the
 * calling thread look at Stop between short waits where a blocking call could not. During the
 * transfer OnBody passes the body on to the caller's sink and OnHeader keeps the reason phrase,
 * both working on the TTransfer that lives on HttpGet's stack. Afterwards the flags in TTransfer
 * and libcurl's result code are turned into one error text or into Transferred.
 */
#include "plugins/StatsScoresQuill/http_download.h"

#include <curl/curl.h>

#include <chrono>
#include <memory>

namespace quillan::plugins::stats {

namespace {

// Used through a function-local static in HttpGet: C++ runs the constructor once, even when
// several threads make their first request together.
struct TCurlGlobal {
  TCurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
};

// State shared by HttpGet and the two callbacks. The flags record why a callback broke off, which
// libcurl itself reports just as a write error.
struct TTransfer {
  const THttpSink* Sink = nullptr;
  std::int64_t Received = 0;
  std::int64_t MaxBytes = 0;
  bool TooLarge = false;
  bool SinkRefused = false;
  std::string StatusText;
};

std::size_t OnBody(char* Data, std::size_t Size, std::size_t Count, void* User) {
  auto* t = static_cast<TTransfer*>(User);
  const std::size_t n = Size * Count;
  // Counted before the sink is called, so the chunk that crosses the limit is not delivered. A
  // reply of exactly MaxBytes passes.
  t->Received += static_cast<std::int64_t>(n);
  if (t->Received > t->MaxBytes) {
    t->TooLarge = true;
    // Returning fewer bytes than were offered makes libcurl end the transfer.
    return 0;
  }
  if (!(*t->Sink)(std::string_view(Data, n))) {
    t->SinkRefused = true;
    return 0;
  }
  return n;
}

// Keeps the reason phrase of each status line; the last one (after redirects) remains.
std::size_t OnHeader(char* Data, std::size_t Size, std::size_t Count, void* User) {
  auto* t = static_cast<TTransfer*>(User);
  const std::size_t n = Size * Count;
  std::string_view line(Data, n);
  if (line.starts_with("HTTP/")) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    // In "HTTP/1.1 404 Not Found" the first space is at 8 and the second at 12, leaving "Not
    // Found". A status line without a second space clears the text, so no phrase from an earlier
    // redirect is left behind.
    const std::size_t code = line.find(' ');
    const std::size_t reason = code == std::string_view::npos ? code : line.find(' ', code + 1);
    t->StatusText = reason == std::string_view::npos ? std::string() : std::string(line.substr(reason + 1));
  }
  return n;
}

}  // namespace

THttpResult HttpGet(const THttpRequest& Request, const THttpSink& Sink, const std::atomic<bool>& Stop) {
  static TCurlGlobal global;
  THttpResult result;
  // The multi handle is declared second and therefore destroyed first; by then the easy handle has
  // been detached from it.
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easy(curl_easy_init(), curl_easy_cleanup);
  std::unique_ptr<CURLM, decltype(&curl_multi_cleanup)> multi(curl_multi_init(), curl_multi_cleanup);
  if (!easy || !multi) {
    result.Error = "HTTP client unavailable";
    return result;
  }
  TTransfer transfer;
  transfer.Sink = &Sink;
  transfer.MaxBytes = Request.MaxBytes;
  CURL* e = easy.get();
  curl_easy_setopt(e, CURLOPT_URL, Request.URL.c_str());
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(e, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(e, CURLOPT_UNRESTRICTED_AUTH, 0L);  // credentials to the first host only
  curl_easy_setopt(e, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
  curl_easy_setopt(e, CURLOPT_USERNAME, Request.Username.c_str());
  curl_easy_setopt(e, CURLOPT_PASSWORD, Request.Password.c_str());
  // curl_easy_setopt is variadic and reads a long for numeric options, so an int has to be cast.
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(Request.ConnectTimeoutMs));
  // Together with the next option this is the stall limit: the transfer fails when it stays below
  // 1 byte per second for that time. Milliseconds are rounded up to whole seconds, so 30000 gives
  // 30 and 1500 gives 2; a short limit cannot become 0, which would switch the check off.
  curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, static_cast<long>((Request.StallTimeoutMs + 999) / 1000));
  // Lets libcurl refuse a reply whose announced size is too large before its body is read; OnBody
  // covers replies that announce no size.
  curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(Request.MaxBytes));
  // Keeps libcurl from using signals for its timeouts, which is needed when transfers run on
  // several threads.
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_PROXY, "");  // no proxy, whatever the environment says
  curl_easy_setopt(e, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_0));
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, OnHeader);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, &transfer);
  // libcurl does not copy this list, so it is freed after the transfer is over and the handle
  // detached.
  curl_slist* headers = curl_slist_append(nullptr, "Cache-Control: no-cache");
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers);

  curl_multi_add_handle(multi.get(), e);
  int running = 1;
  CURLcode code = CURLE_OK;
  bool stopped = false;
  while (running > 0) {
    // Checked before the first perform as well, so with Stop already set no request goes out.
    if (Stop.load()) {
      stopped = true;
      break;
    }
    if (curl_multi_perform(multi.get(), &running) != CURLM_OK) break;
    // Waits for network activity, but for 50 ms at most, so that Stop is looked at again soon on
    // an idle connection.
    if (running > 0) curl_multi_poll(multi.get(), nullptr, 0, 50, nullptr);
  }
  int left = 0;
  while (CURLMsg* msg = curl_multi_info_read(multi.get(), &left))
    if (msg->msg == CURLMSG_DONE) code = msg->data.result;
  curl_multi_remove_handle(multi.get(), e);
  curl_slist_free_all(headers);

  curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &result.Status);
  result.StatusText = transfer.StatusText;
  // The order of the tests matters. A size or sink abort also leaves a libcurl error in code, so
  // the specific reasons come first; after a failed perform running is above 0 while code still
  // says CURLE_OK. Any HTTP status, 404 included, counts as transferred.
  if (stopped) {
    result.Error = "transfer stopped";
  } else if (transfer.TooLarge || code == CURLE_FILESIZE_EXCEEDED) {
    result.Error = "reply larger than " + std::to_string(Request.MaxBytes) + " bytes";
  } else if (transfer.SinkRefused) {
    result.Error = "reply could not be stored";
  } else if (running > 0) {
    result.Error = "transfer failed";
  } else if (code != CURLE_OK) {
    result.Error = curl_easy_strerror(code);
  } else {
    result.Transferred = true;
  }
  return result;
}

std::string EncodeURLSegment(std::string_view Text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char ch : Text) {
    // Unsigned, so that bytes from 0x80 up give a table index of 0 to 15 and not a negative one.
    // The two bytes of é become "%C3%A9" and "/" becomes "%2F".
    const auto c = static_cast<unsigned char>(ch);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

}  // namespace quillan::plugins::stats
