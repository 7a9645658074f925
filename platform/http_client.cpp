/*
 * Runs HTTP requests on one libcurl easy handle, driven by a multi handle. Execute checks the
 * request, sets the options afresh, then alternates between curl_multi_perform and a wait that
 * Abort can cut short, while OnHeader and OnBody fill the response through a TTransfer. After the
 * loop the outcome is sorted into THttpError kinds, and a gzip body is inflated last. Calls to
 * Execute on one client must not overlap, since they share both handles; Abort is the call meant
 * to come from another thread.
 */
#include "platform/http_client.h"

#include <curl/curl.h>
#include <zlib.h>

#include <cstdlib>
#include <mutex>

namespace quillan::platform {

namespace {

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameTextAscii(std::string_view A, std::string_view B) {
  if (A.size() != B.size()) return false;
  for (std::size_t i = 0; i < A.size(); ++i)
    if (LowerAscii(A[i]) != LowerAscii(B[i])) return false;
  return true;
}

// Header lines arrive from libcurl with their line end, which is removed here along with the
// blanks after the colon. Text of nothing but blanks gives an empty string.
std::string Trim(std::string_view Text) {
  std::size_t b = 0, e = Text.size();
  while (b < e && (Text[b] == ' ' || Text[b] == '\t' || Text[b] == '\r' || Text[b] == '\n')) ++b;
  while (e > b && (Text[e - 1] == ' ' || Text[e - 1] == '\t' || Text[e - 1] == '\r' || Text[e - 1] == '\n')) --e;
  return std::string(Text.substr(b, e - b));
}

bool HasLineBreak(std::string_view Text) { return Text.find_first_of("\r\n") != std::string_view::npos; }

void GlobalInit() {
  // Clients may be constructed on several threads at once; call_once makes the later ones wait
  // until libcurl is initialised.
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// What the callbacks of one transfer fill.
struct TTransfer {
  THttpResponse* Response;
  std::size_t MaxBodyBytes;
  // Set by OnBody when it stops the transfer, because libcurl itself reports no more than a write
  // error.
  bool TooLarge = false;
  const std::atomic<bool>* Aborted;
};

// Returning fewer bytes than were offered makes libcurl end the transfer. The limit applies to the
// body as received, before inflating, and a body of exactly MaxBodyBytes still passes.
std::size_t OnBody(char* Data, std::size_t Size, std::size_t Count, void* User) {
  auto* t = static_cast<TTransfer*>(User);
  const std::size_t n = Size * Count;
  if (t->Aborted->load()) return 0;
  if (t->Response->Body.size() + n > t->MaxBodyBytes) {
    t->TooLarge = true;
    return 0;
  }
  t->Response->Body.append(Data, n);
  return n;
}

std::size_t OnHeader(char* Data, std::size_t Size, std::size_t Count, void* User) {
  auto* t = static_cast<TTransfer*>(User);
  const std::size_t n = Size * Count;
  std::string_view line(Data, n);
  if (line.size() >= 5 && line.substr(0, 5) == "HTTP/") {
    // A new response (redirect, challenge, 100 Continue): only the last one counts.
    THttpResponse& r = *t->Response;
    r.Headers.clear();
    r.Body.clear();
    const std::size_t sp1 = line.find(' ');
    if (sp1 != std::string_view::npos) {
      // "HTTP/1.1 404 Not Found" gives 404 and "Not Found". With no second space, as in "HTTP/1.1
      // 200", atoi stops at the line end and the text stays empty.
      const std::string_view rest = line.substr(sp1 + 1);
      const std::size_t sp2 = rest.find(' ');
      r.StatusCode = std::atoi(std::string(rest.substr(0, sp2)).c_str());
      r.StatusText = sp2 == std::string_view::npos ? std::string() : Trim(rest.substr(sp2 + 1));
    }
    return n;
  }
  // The blank line that ends the headers has no colon and is passed over, but its length is still
  // returned, as anything else would stop the transfer.
  const std::size_t colon = line.find(':');
  if (colon != std::string_view::npos && colon > 0)
    t->Response->Headers.emplace_back(Trim(line.substr(0, colon)), Trim(line.substr(colon + 1)));
  return n;
}

}  // namespace

// Gives the first value when a header is repeated. An empty result can mean a missing header or an
// empty value; HasHeader tells them apart.
std::string THttpResponse::Header(std::string_view Name) const {
  for (const auto& [name, value] : Headers)
    if (SameTextAscii(name, Name)) return value;
  return std::string();
}

bool THttpResponse::HasHeader(std::string_view Name) const {
  for (const auto& header : Headers)
    if (SameTextAscii(header.first, Name)) return true;
  return false;
}

struct THttpClient::TImpl {
  CURL* Easy = nullptr;
  CURLM* Multi = nullptr;
  // Either handle can come back null; the constructor does not throw for that, and Execute reports
  // it.
  TImpl() {
    GlobalInit();
    Easy = curl_easy_init();
    Multi = curl_multi_init();
  }
  ~TImpl() {
    if (Easy != nullptr) curl_easy_cleanup(Easy);
    if (Multi != nullptr) curl_multi_cleanup(Multi);
  }
};

THttpClient::THttpClient() : FImpl(std::make_unique<TImpl>()) {}
// Defaulted here, after TImpl is defined, because unique_ptr needs the complete type to delete it.
THttpClient::~THttpClient() = default;

void THttpClient::Abort() noexcept {
  // The flag is set before the wake-up, so the loop in Execute finds it set when its wait returns.
  // It stays set, so later requests fail at once until ResetAbort.
  FAborted.store(true);
  if (FImpl && FImpl->Multi != nullptr) curl_multi_wakeup(FImpl->Multi);
}

void THttpClient::ResetAbort() noexcept { FAborted.store(false); }

THttpResponse THttpClient::Execute(const THttpRequest& Request) {
  using K = THttpError::TKind;
  if (FImpl->Easy == nullptr || FImpl->Multi == nullptr) throw THttpError(K::hekTransport, "HTTP client unavailable");
  // A line break inside a name or value would start another header line in the request.
  for (const auto& [name, value] : Request.Headers)
    if (name.empty() || HasLineBreak(name) || HasLineBreak(value))
      throw THttpError(K::hekBadRequest, "Invalid request header \"" + name + "\"");
  if (FAborted.load()) throw THttpError(K::hekAborted, "Request aborted");

  CURL* easy = FImpl->Easy;
  // Clears the options of the previous request, which would otherwise carry over, but keeps open
  // connections for reuse.
  curl_easy_reset(easy);
  THttpResponse response;
  // The callbacks write to these locals through pointers, so the transfer must be over before
  // Execute returns or throws.
  TTransfer transfer{&response, Request.MaxBodyBytes, false, &FAborted};
  char errorText[CURL_ERROR_SIZE] = {0};

  curl_easy_setopt(easy, CURLOPT_URL, Request.URL.c_str());
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorText);
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  // With MaxRedirects at 0 a redirect is not followed, and the 3xx response itself is returned.
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, Request.MaxRedirects > 0 ? 1L : 0L);
  curl_easy_setopt(easy, CURLOPT_MAXREDIRS, static_cast<long>(Request.MaxRedirects));
  curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  // This sets the lowest version accepted; newer ones may still be negotiated.
  curl_easy_setopt(easy, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  // libcurl reads neither variable by itself; OpenSSL's own tools do, and so do we.
  if (const char* file = std::getenv("SSL_CERT_FILE"); file != nullptr && *file != '\0')
    curl_easy_setopt(easy, CURLOPT_CAINFO, file);
  if (const char* dir = std::getenv("SSL_CERT_DIR"); dir != nullptr && *dir != '\0')
    curl_easy_setopt(easy, CURLOPT_CAPATH, dir);
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(Request.ConnectTimeoutMs));
  // Ends a transfer that averages less than 1 byte per second for this many seconds. A slow
  // response that keeps moving is cut off by the total time-out alone, if one is set.
  if (Request.LowSpeedTimeSeconds > 0) {
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, static_cast<long>(Request.LowSpeedTimeSeconds));
  }
  if (Request.TotalTimeoutMs > 0) curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(Request.TotalTimeoutMs));
  // An explicit empty proxy keeps http_proxy and its kin out.
  std::string proxy;
  if (!Request.ProxyHost.empty()) {
    proxy = "http://" + Request.ProxyHost + ":" + std::to_string(Request.ProxyPort);
    // The empty list overrides no_proxy from the environment, so the given proxy is used for every
    // host.
    curl_easy_setopt(easy, CURLOPT_NOPROXY, "");
  }
  curl_easy_setopt(easy, CURLOPT_PROXY, proxy.c_str());
  if (!Request.UserAgent.empty()) curl_easy_setopt(easy, CURLOPT_USERAGENT, Request.UserAgent.c_str());
  if (Request.ChallengeAuth) {
    // CURLAUTH_ONLY makes libcurl ask without credentials first and send them after a 401
    // challenge. OnHeader then drops the challenge response.
    curl_easy_setopt(easy, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC | CURLAUTH_ONLY));
    curl_easy_setopt(easy, CURLOPT_USERNAME, Request.AuthName.c_str());
    curl_easy_setopt(easy, CURLOPT_PASSWORD, Request.AuthPassword.c_str());
  }
  if (Request.Method == "POST") {
    curl_easy_setopt(easy, CURLOPT_POST, 1L);
    // libcurl does not copy the body, so Request must stay alive during the transfer. The explicit
    // size lets the body contain zero bytes.
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(Request.Body.size()));
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, Request.Body.data());
  } else if (Request.Method != "GET") {
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, Request.Method.c_str());
  }

  curl_slist* headers = nullptr;
  // A header with an empty value must be written as "Name;" for libcurl to send it; "Name:" would
  // remove the header instead.
  for (const auto& [name, value] : Request.Headers)
    headers = curl_slist_append(headers, (value.empty() ? name + ";" : name + ": " + value).c_str());
  // Sent as a plain header, so libcurl does not decode the body itself. It arrives compressed and
  // is inflated below under its own size limit.
  headers = curl_slist_append(headers, "Accept-Encoding: gzip");
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, OnHeader);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &transfer);

  CURLcode result = CURLE_OK;
  curl_multi_add_handle(FImpl->Multi, easy);
  for (;;) {
    if (FAborted.load()) {
      result = CURLE_ABORTED_BY_CALLBACK;
      break;
    }
    int running = 0;
    if (curl_multi_perform(FImpl->Multi, &running) != CURLM_OK) {
      result = CURLE_FAILED_INIT;
      break;
    }
    int queued = 0;
    bool done = false;
    // The result is copied out at once, as the message does not outlive the removal of the handle.
    while (CURLMsg* message = curl_multi_info_read(FImpl->Multi, &queued)) {
      if (message->msg == CURLMSG_DONE && message->easy_handle == easy) {
        result = message->data.result;
        done = true;
      }
    }
    if (done) break;
    if (running == 0) break;
    // Waits for network activity, for a wake-up from Abort, or for one second at most.
    curl_multi_poll(FImpl->Multi, nullptr, 0, 1000, nullptr);
  }
  // The handle is detached before its header list is freed, and so that the next Execute can add
  // it again.
  curl_multi_remove_handle(FImpl->Multi, easy);
  curl_slist_free_all(headers);

  char* effective = nullptr;
  // The string belongs to the handle and is copied before the next reset.
  if (curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective != nullptr)
    response.EffectiveURL = effective;

  // Abort and size limit are tested before result, since a stop by OnBody also shows there as a
  // failure. An abort that comes just after the last byte still discards the response.
  if (FAborted.load()) throw THttpError(K::hekAborted, "Request aborted");
  if (transfer.TooLarge)
    throw THttpError(K::hekTooLarge, "Response body larger than " + std::to_string(Request.MaxBodyBytes) + " bytes");
  if (result != CURLE_OK) {
    // libcurl's buffer holds the more specific message but may be empty; the general text for the
    // code then stands in.
    std::string message = errorText[0] != '\0' ? std::string(errorText) : std::string(curl_easy_strerror(result));
    throw THttpError(K::hekTransport, message);
  }
  // Headers stay as received, so Content-Encoding still says gzip after inflating; Inflated
  // records that Body no longer matches it. Other encodings are left in Body untouched.
  if (SameTextAscii(response.Header("Content-Encoding"), "gzip")) {
    response.Body = InflateGzip(response.Body, Request.MaxBodyBytes);
    response.Inflated = true;
  }
  return response;
}

std::string InflateGzip(std::string_view Data, std::size_t MaxBytes) {
  using K = THttpError::TKind;
  z_stream stream{};
  // 15 is the largest window zlib supports, and adding 16 makes it expect a gzip header and
  // trailer.
  if (inflateInit2(&stream, 15 + 16) != Z_OK) throw THttpError(K::hekBadBody, "Cannot inflate the gzip body");
  std::string out;
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(Data.data()));
  stream.avail_in = static_cast<uInt>(Data.size());
  char buffer[64 * 1024];
  int status = Z_OK;
  while (status != Z_STREAM_END) {
    stream.next_out = reinterpret_cast<Bytef*>(buffer);
    stream.avail_out = sizeof buffer;
    status = inflate(&stream, Z_NO_FLUSH);
    if (status != Z_OK && status != Z_STREAM_END) {
      inflateEnd(&stream);
      throw THttpError(K::hekBadBody, "Invalid gzip body");
    }
    const std::size_t produced = sizeof buffer - stream.avail_out;
    // Checked before appending, so out never grows beyond MaxBytes, however far a small input
    // expands.
    if (out.size() + produced > MaxBytes) {
      inflateEnd(&stream);
      throw THttpError(K::hekTooLarge, "Inflated body larger than " + std::to_string(MaxBytes) + " bytes");
    }
    out.append(buffer, produced);
    // No output and no input left before the end of the stream means that the data stops early;
    // another round could not make progress.
    if (status == Z_OK && produced == 0 && stream.avail_in == 0) {
      inflateEnd(&stream);
      throw THttpError(K::hekBadBody, "Truncated gzip body");
    }
  }
  inflateEnd(&stream);
  return out;
}

}  // namespace quillan::platform
