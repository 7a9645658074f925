/*
 * Reads one long HTTP response on a thread of its own and hands its bytes on as they come. Start
 * launches Execute, which makes one request per redirect hop and drives it until the response
 * ends, fails or a stop is asked for. FStop carries the stop request, and FLock guards the multi
 * handle so that another thread can wake it. OnEnded is called last, on the reader thread.
 */
#include "plugins/GeniusQuill/live_stream.h"

#include <curl/curl.h>

#include <memory>

#include "platform/thread_support.h"

namespace quillan::plugins::genius {

namespace {

constexpr int kMaxRedirects = 5;

// User data of WriteBody for one hop. It lives on Execute's stack, and its pointers refer to
// members of the TLiveStream.
struct TTransfer {
  CURL* Easy = nullptr;
  long Status = 0;
  TLiveStream::TBytes* OnBytes = nullptr;
  std::atomic<bool>* Stop = nullptr;
};

std::size_t WriteBody(char* Data, std::size_t Size, std::size_t Count, void* User) {
  auto* t = static_cast<TTransfer*>(User);
  const std::size_t n = Size * Count;
  // For a non-empty block, a count other than n makes libcurl abort with a write error; Execute
  // checks FStop before the result, so this is not reported as a failure.
  if (t->Stop->load()) return 0;  // ends the transfer
  long status = 0;
  curl_easy_getinfo(t->Easy, CURLINFO_RESPONSE_CODE, &status);
  t->Status = status;
  if (status >= 200 && status < 300) (*t->OnBytes)(std::string_view(Data, n));
  return n;  // an error body is read and dropped
}

// Gives an empty string when the URL cannot be parsed or has no host.
std::string HostOf(const std::string& URL) {
  std::string host;
  CURLU* u = curl_url();
  char* h = nullptr;
  if (curl_url_set(u, CURLUPART_URL, URL.c_str(), 0) == CURLUE_OK && curl_url_get(u, CURLUPART_HOST, &h, 0) == CURLUE_OK) {
    host = h;
    curl_free(h);
  }
  curl_url_cleanup(u);
  return host;
}

}  // namespace

void TLiveStream::Start(std::string URL, std::string KeyHeader, std::string Key, TBytes OnBytes, TEnded OnEnded) {
  // The old reader must be joined first: it uses the callbacks replaced below, and assigning to a
  // std::thread that is still joinable terminates the program.
  Stop();
  std::lock_guard lock(FLock);
  FStop.store(false);
  FOnBytes = std::move(OnBytes);
  FOnEnded = std::move(OnEnded);
  FRunning.store(true);
  FThread = std::thread([this, URL = std::move(URL), KeyHeader = std::move(KeyHeader), Key = std::move(Key)] {
    platform::SetCurrentThreadName("Genius Livestream Read Thread");
    Execute(URL, KeyHeader, Key);
  });
}

void TLiveStream::RequestStop() {
  // The flag is set before the wake-up, so the woken loop sees it. If FMulti is not yet published,
  // the loop finds the flag before its first perform.
  FStop.store(true);
  std::lock_guard lock(FLock);
  if (FMulti != nullptr) curl_multi_wakeup(static_cast<CURLM*>(FMulti));
}

void TLiveStream::Stop() {
  RequestStop();
  std::thread t;
  {
    std::lock_guard lock(FLock);
    // Moved out so that the join happens without FLock, which Execute needs in order to clear
    // FMulti; joining under the lock would deadlock. A repeated Stop finds nothing to join.
    t = std::move(FThread);
  }
  if (t.joinable()) t.join();
}

void TLiveStream::Execute(std::string URL, std::string KeyHeader, std::string Key) {
  std::string reason;
  try {
    CURLM* multi = curl_multi_init();
    {
      std::lock_guard lock(FLock);
      FMulti = multi;
    }
    const std::string firstHost = HostOf(URL);
    for (int hop = 0;; ++hop) {
      CURL* easy = curl_easy_init();
      TTransfer t{easy, 0, &FOnBytes, &FStop};
      curl_slist* headers = nullptr;
      // Decided anew for each hop, since a redirect may lead to another host.
      if (!Key.empty() && HostOf(URL) == firstHost) headers = curl_slist_append(headers, (KeyHeader + ": " + Key).c_str());
      curl_easy_setopt(easy, CURLOPT_URL, URL.c_str());
      curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
      curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
      // Limits connecting to 60 seconds. No limit is set on the whole transfer, because a live
      // stream may stay open and idle.
      curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, 60000L);
      curl_easy_setopt(easy, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
      curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
      curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
      // The asterisk matches every host, so proxies set in the environment are not used either.
      curl_easy_setopt(easy, CURLOPT_NOPROXY, "*");
      curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
      curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, WriteBody);
      curl_easy_setopt(easy, CURLOPT_WRITEDATA, &t);
      curl_multi_add_handle(multi, easy);
      int running = 1;
      CURLcode result = CURLE_OK;
      while (running > 0 && !FStop.load()) {
        curl_multi_perform(multi, &running);
        // Sleeps until there is traffic, a wake-up from RequestStop or one second has passed.
        if (running > 0) curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
      }
      int left = 0;
      while (CURLMsg* m = curl_multi_info_read(multi, &left))
        if (m->msg == CURLMSG_DONE) result = m->data.result;
      long status = 0;
      curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
      char* location = nullptr;
      curl_easy_getinfo(easy, CURLINFO_REDIRECT_URL, &location);
      // Copied because libcurl owns the string and frees it with the easy handle. It is already an
      // absolute URL, even if the server sent a relative one.
      const std::string next = location != nullptr ? location : "";
      curl_multi_remove_handle(multi, easy);
      curl_easy_cleanup(easy);
      // The request uses this list without copying it, so it is freed only after the handle.
      curl_slist_free_all(headers);
      if (FStop.load()) break;
      if (result != CURLE_OK) {
        reason = std::string("transport error: ") + curl_easy_strerror(result);
        break;
      }
      if (status >= 300 && status < 400 && !next.empty()) {
        // Hops count from 0: the redirects of hops 0 to 4 are followed, and a sixth, at hop 5,
        // ends the stream.
        if (hop + 1 > kMaxRedirects) {
          reason = "too many redirects";
          break;
        }
        if (next.rfind("https://", 0) != 0) {
          reason = "redirect refused (not https)";
          break;
        }
        URL = next;
        continue;
      }
      reason = (status >= 200 && status < 300) ? "the server ended the response"
                                                : "HTTP status " + std::to_string(status);
      break;
    }
    {
      std::lock_guard lock(FLock);
      // Cleared under the lock before the cleanup, so RequestStop cannot wake a freed handle.
      FMulti = nullptr;
    }
    curl_multi_cleanup(multi);
  } catch (const std::exception& e) {
    reason = std::string("GeniusLiveClientOnGet: ") + e.what();
  }
  // Set before the callback, so Running is already false inside OnEnded. A requested stop
  // overrides whatever reason was found.
  FRunning.store(false);
  if (FStop.load()) reason.clear();
  if (FOnEnded) FOnEnded(reason);
}

}  // namespace quillan::plugins::genius
