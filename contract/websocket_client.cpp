/*
 * Runs a WebSocket client on a thread of its own, over plain TCP or TLS. Start copies the handlers
 * into a new TSession, spawns its Run coroutine and starts the thread that drives the session's
 * io_context. Run parses the URL, then alternates between Connect, which lasts as long as one
 * connection, and waits on the Wake timer. Stop and RequestAttempt only post handlers to that
 * context, so the session's flags need no lock. FControlLock guards the session pointer and the
 * thread handle, and the atomic FConnected is shared with the session.
 */
#include "contract/websocket_client.h"

#include <openssl/ssl.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <chrono>
#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

#include "foundation/guarded_call.h"
#include "foundation/named_thread_start.h"
#include "platform/text_fold.h"

namespace quillan::contract {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = boost::beast::websocket;
using tcp = net::ip::tcp;

namespace {

using TPlainStream = websocket::stream<beast::tcp_stream>;
using TSecureStream = websocket::stream<beast::ssl_stream<beast::tcp_stream>>;

// By value and category name: the category objects of header-only code can exist once per
// module, so comparing them by address is not reliable.
bool IsError(const beast::error_code& Code, websocket::error Expected) {
  const beast::error_code expected = websocket::make_error_code(Expected);
  return Code.value() == expected.value() && std::string_view(Code.category().name()) == expected.category().name();
}

// The error lands in Error instead of being thrown, so the caller must test the code after each
// co_await. Success clears it.
auto Checked(beast::error_code& Error) { return net::redirect_error(net::use_awaitable, Error); }

}  // namespace

bool ParseWebSocketURL(std::string_view URL, bool EnableTLS, TWebSocketURL& Out, std::string& Error) {
  Out = TWebSocketURL{};
  const std::size_t schemeEnd = URL.find("://");
  if (schemeEnd == std::string_view::npos) {
    Error = "Invalid WebSocket URL: no ws:// or wss:// scheme.";
    return false;
  }
  const std::string_view scheme = URL.substr(0, schemeEnd);
  if (platform::SameTextFold(scheme, "wss") || platform::SameTextFold(scheme, "https")) {
    Out.Secure = true;
  } else if (platform::SameTextFold(scheme, "ws") || platform::SameTextFold(scheme, "http")) {
    // EnableTLS can only add TLS to ws and http; wss and https use it whatever the flag says.
    Out.Secure = EnableTLS;
  } else {
    Error = "Invalid WebSocket URL: the scheme is not ws:// or wss://.";
    return false;
  }
  const std::size_t authorityStart = schemeEnd + 3;
  std::size_t authorityEnd = URL.find_first_of("/?#", authorityStart);
  if (authorityEnd == std::string_view::npos) authorityEnd = URL.size();
  std::string_view authority = URL.substr(authorityStart, authorityEnd - authorityStart);
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);

  std::string_view host, port;
  if (!authority.empty() && authority.front() == '[') {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) {
      Error = "Invalid WebSocket URL: unclosed IPv6 address.";
      return false;
    }
    host = authority.substr(1, close - 1);
    const std::string_view rest = authority.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') {
        Error = "Invalid WebSocket URL: text after the IPv6 address.";
        return false;
      }
      port = rest.substr(1);
    }
  } else {
    // An IPv6 address without brackets is refused: "fe80::1" splits into host "fe80" and port
    // ":1", which fails the digit check.
    const std::size_t colon = authority.find(':');
    host = authority.substr(0, colon);
    if (colon != std::string_view::npos) port = authority.substr(colon + 1);
  }
  if (host.empty()) {
    Error = "Invalid WebSocket URL: no host.";
    return false;
  }
  Out.Host = std::string(host);
  const std::uint16_t defaultPort = Out.Secure ? 443 : 80;
  Out.Port = defaultPort;
  if (!port.empty()) {
    unsigned value = 0;
    for (char c : port) {
      // Testing the value before each further digit keeps it from overflowing: "655360" stops
      // after 65536. Zero marks the failure, so port "0" is refused by the same test below.
      if (c < '0' || c > '9' || value > 65535) {
        value = 0;
        break;
      }
      value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value == 0 || value > 65535) {
      Error = "Invalid WebSocket URL: the port is not a number from 1 to 65535.";
      return false;
    }
    Out.Port = static_cast<std::uint16_t>(value);
  }
  std::string_view target = URL.substr(authorityEnd);
  target = target.substr(0, target.find('#'));
  Out.Target = (target.empty() || target.front() != '/') ? "/" + std::string(target) : std::string(target);
  const bool ipv6 = Out.Host.find(':') != std::string::npos;
  Out.HostHeader = ipv6 ? "[" + Out.Host + "]" : Out.Host;
  // The default depends on TLS, so port 443 is left out for wss but written for ws.
  if (Out.Port != defaultPort) Out.HostHeader += ":" + std::to_string(Out.Port);
  // Both go into the HTTP upgrade request as they stand, where a space or line break would split
  // the request line or add a header.
  for (char c : Out.Host + Out.Target) {
    if (static_cast<unsigned char>(c) <= ' ' || c == 0x7F) {
      Error = "Invalid WebSocket URL: it holds spaces or control characters.";
      return false;
    }
  }
  return true;
}

// Everything of one Start: the I/O context and what runs on it. Only the client's thread
// touches the fields below the events, except through posted handlers.
struct TWebSocketClient::TSession {
  TSession(const TWebSocketClientOptions& Options, std::atomic<bool>& Connected)
      : Options(Options), ConnectedFlag(Connected) {}

  // Options and ConnectedFlag refer to members of the client, so the client must outlive their use
  // by the session.
  const TWebSocketClientOptions& Options;
  std::atomic<bool>& ConnectedFlag;
  std::string URL;
  bool EnableTLS = false;
  std::function<void()> OnConnected;
  std::function<void()> OnDisconnected;
  std::function<void(std::string&&)> OnText;
  std::function<void(const std::string&)> OnError;
  std::string Greeting;

  // One thread runs the context, so handlers and coroutine steps follow one another. Io stands
  // before Wake and Resolver because members are destroyed in reverse order and both need the
  // context.
  net::io_context Io{1};
  net::steady_timer Wake{Io};  // the watchdog's interval, or idling until asked
  tcp::resolver Resolver{Io};
  std::optional<net::ssl::context> Tls;
  bool Stopping = false;
  bool AttemptWanted = true;
  bool Busy = false;       // an attempt or a connection runs
  bool Scheduled = false;  // the watchdog waits for its next attempt
  std::function<void()> Abort;      // cuts the running attempt or connection short
  std::function<void()> CloseOpen;  // closes an open connection with its handshake

  void Error(const std::string& Text) { foundation::CallHandler(OnError, Text); }

  void RequestStop() {
    // Set before the cancels, so that the coroutine steps they wake see it and leave without
    // reporting an error.
    Stopping = true;
    Wake.cancel();
    Resolver.cancel();
    // An open connection gets its closing handshake, bounded by CloseTimeoutMs. An attempt still
    // under way just loses its socket.
    if (CloseOpen)
      CloseOpen();
    else if (Abort)
      Abort();
  }

  void RequestAttempt() {
    // The request counts only while Run idles; during an attempt, a connection or a scheduled wait
    // it is dropped, not queued. Cancelling Wake then ends the idle wait, and the loop finds
    // AttemptWanted set.
    if (Stopping || Busy || Scheduled) return;
    AttemptWanted = true;
    Wake.cancel();
  }

  bool MakeTlsContext() {
    if (Tls) return true;
    try {
      Tls.emplace(net::ssl::context::tls_client);
      Tls->set_default_verify_paths();
      // With verify_peer a certificate that does not chain to one of OpenSSL's default authorities
      // fails the handshake.
      Tls->set_verify_mode(net::ssl::verify_peer);
      if (SSL_CTX_set_min_proto_version(Tls->native_handle(), TLS1_2_VERSION) != 1)
        throw std::runtime_error("TLS 1.2 is not available");
      return true;
    } catch (const std::exception& e) {
      // A half-configured context must not stay, or the check at the top would take it for a
      // finished one on the next call.
      Tls.reset();
      Error(std::string("Unable to set up TLS: ") + e.what());
      return false;
    }
  }

  template <class TStream>
  std::shared_ptr<TStream> NewStream() {
    // Tls must be set by now; Run calls MakeTlsContext before the first secure attempt. The stream
    // is shared because Abort and CloseOpen hold it besides the coroutine.
    if constexpr (std::is_same_v<TStream, TSecureStream>)
      return std::make_shared<TStream>(Io, *Tls);
    else
      return std::make_shared<TStream>(Io);
  }

  // One attempt and, once connected, the connection until it ends; true when it connected.
  template <class TStream>
  net::awaitable<bool> Connect(const TWebSocketURL& Url) {
    auto ws = NewStream<TStream>();
    beast::tcp_stream& socket = beast::get_lowest_layer(*ws);
    // Closing the socket makes the pending operation complete with an error, which resumes the
    // coroutine.
    Abort = [ws] { beast::get_lowest_layer(*ws).close(); };
    // Clears both functions on every way out, exceptions included, so RequestStop cannot reach the
    // stream of a finished attempt and their shares of it are released.
    struct TReset {
      TSession* S;
      ~TReset() {
        S->Abort = nullptr;
        S->CloseOpen = nullptr;
      }
    } reset{this};
    const auto timeout = std::chrono::milliseconds(Options.ConnectTimeoutMs);
    beast::error_code ec;

    auto endpoints = co_await Resolver.async_resolve(Url.Host, std::to_string(Url.Port), Checked(ec));
    // Here and after the later steps Stopping is tested before the error, because a stop causes
    // errors itself and those are not to be reported.
    if (Stopping) co_return false;
    if (ec) {
      Error("Unable to resolve the host: " + ec.message());
      co_return false;
    }
    // Each step gets the full bound anew: with ConnectTimeoutMs at 5000, the connect, the TLS
    // handshake and the WebSocket handshake may take 15 seconds together, the name lookup not
    // counted.
    socket.expires_after(timeout);
    co_await socket.async_connect(endpoints, Checked(ec));
    if (Stopping) co_return false;
    if (ec) {
      Error("Unable to connect to the host: " + ec.message());
      co_return false;
    }
    if constexpr (std::is_same_v<TStream, TSecureStream>) {
      auto& tls = ws->next_layer();
      // SNI carries host names only, never address literals.
      beast::error_code notAddress;
      net::ip::make_address(Url.Host, notAddress);
      if (notAddress && SSL_set_tlsext_host_name(tls.native_handle(), Url.Host.c_str()) != 1) {
        Error("TLS handshake failed: the host name cannot be sent.");
        co_return false;
      }
      // The chain check alone would accept a valid certificate of another host; this ties it to
      // Url.Host, and must be in place before the handshake.
      tls.set_verify_callback(net::ssl::host_name_verification(Url.Host));
      socket.expires_after(timeout);
      co_await tls.async_handshake(net::ssl::stream_base::client, Checked(ec));
      if (Stopping) co_return false;
      if (ec) {
        // The verification's own reason tells more than the first error on OpenSSL's queue.
        const long verify = SSL_get_verify_result(tls.native_handle());
        Error("TLS handshake failed: " +
              (verify != X509_V_OK ? std::string("certificate verify failed: ") + X509_verify_cert_error_string(verify)
                                   : ec.message()));
        co_return false;
      }
    }
    // The socket's deadline from the step before would otherwise still run and cut the connection
    // off; from here the WebSocket stream keeps its own limits.
    socket.expires_never();
    websocket::stream_base::timeout limits{};
    limits.handshake_timeout = timeout;
    // Without an idle limit or pings, silence alone does not end a connection.
    limits.idle_timeout = websocket::stream_base::none();
    limits.keep_alive_pings = false;
    ws->set_option(limits);
    // A larger message makes the read fail with message_too_big, which is reported after the read
    // loop.
    ws->read_message_max(Options.MaxMessageSize);
    ws->auto_fragment(false);
    co_await ws->async_handshake(Url.HostHeader, Url.Target, Checked(ec));
    if (Stopping) co_return false;
    if (ec) {
      Error("WebSocket handshake failed: " + ec.message());
      co_return false;
    }
    // From here the handshake bound is the one of the closing handshake.
    limits.handshake_timeout = std::chrono::milliseconds(Options.CloseTimeoutMs);
    ws->set_option(limits);
    // RequestStop is no coroutine, so the close is spawned as one. Its copy of ws keeps the stream
    // alive until the close is done, even when Connect returns first.
    CloseOpen = [this, ws] {
      net::co_spawn(
          Io,
          [ws]() -> net::awaitable<void> {
            beast::error_code ignored;
            co_await ws->async_close(websocket::close_code::normal, Checked(ignored));
          },
          [](std::exception_ptr) {});
    };

    // The greeting goes out before the connection is announced. If it fails, the attempt counts as
    // failed and neither OnConnected nor OnDisconnected is called.
    if (!Greeting.empty()) {
      ws->text(true);
      co_await ws->async_write(net::buffer(Greeting), Checked(ec));
      if (Stopping) co_return false;
      if (ec) {
        Error("Sending the greeting failed: " + ec.message());
        co_return false;
      }
    }
    // The flag changes before the handler is called, here and at the end, so a handler that reads
    // it finds the new state.
    ConnectedFlag.store(true);
    foundation::CallHandler(OnConnected);
    beast::flat_buffer buffer;
    for (;;) {
      co_await ws->async_read(buffer, Checked(ec));
      if (ec) break;
      // Binary messages are read and dropped.
      if (ws->got_text()) {
        std::string text = beast::buffers_to_string(buffer.data());
        if (OnText) foundation::Guarded([&] { OnText(std::move(text)); });
      }
      // async_read appends to the buffer, so without this the next text would begin with the
      // current one.
      buffer.consume(buffer.size());
    }
    // A regular close by the server is no error and shows only through OnDisconnected.
    if (!Stopping) {
      if (IsError(ec, websocket::error::message_too_big))
        Error("Message larger than " + std::to_string(Options.MaxMessageSize) + " bytes; closing the connection.");
      else if (!IsError(ec, websocket::error::closed))
        Error("Connection lost: " + ec.message());
    }
    ConnectedFlag.store(false);
    foundation::CallHandler(OnDisconnected);
    // True even after a lost connection, since it had been up; Run then restores the full number
    // of retries.
    co_return true;
  }

  net::awaitable<void> Run() {
    TWebSocketURL url;
    std::string error;
    // A bad URL, like a failed TLS setup below, ends Run for good, as a retry would meet the same
    // input. RequestAttempt then has no loop to wake until the next Start.
    if (!ParseWebSocketURL(URL, EnableTLS, url, error)) {
      Error(error);
      co_return;
    }
    if (url.Secure && !MakeTlsContext()) co_return;
    // Counts the retries after an attempt: with 3, a host that cannot be reached is tried 4 times,
    // then Run idles. A RequestAttempt after that gives a single try, because only a connection
    // refills the count.
    int attemptsLeft = Options.ReconnectAttempts;
    beast::error_code ec;
    while (!Stopping) {
      if (AttemptWanted) {
        AttemptWanted = false;
        Busy = true;
        const bool connected =
            url.Secure ? co_await Connect<TSecureStream>(url) : co_await Connect<TPlainStream>(url);
        Busy = false;
        if (Stopping) break;
        if (connected) attemptsLeft = Options.ReconnectAttempts;
        if (attemptsLeft > 0) {
          --attemptsLeft;
          // While this is set RequestAttempt does nothing, so requests cannot shorten the
          // interval. A stop cancels the wait, and the loop condition ends Run.
          Scheduled = true;
          Wake.expires_after(std::chrono::milliseconds(Options.ReconnectIntervalMs));
          co_await Wake.async_wait(Checked(ec));
          Scheduled = false;
          AttemptWanted = true;
          continue;
        }
      }
      // Nothing scheduled: wait for RequestAttempt or Stop.
      Wake.expires_at(net::steady_timer::time_point::max());
      co_await Wake.async_wait(Checked(ec));
    }
  }
};

TWebSocketClient::TWebSocketClient(TWebSocketClientOptions Options) : FOptions(std::move(Options)) {}

TWebSocketClient::~TWebSocketClient() { Stop(); }

void TWebSocketClient::Start(const std::string& URL, bool EnableTLS) {
  Stop();
  auto session = std::make_shared<TSession>(FOptions, FConnected);
  session->URL = URL;
  session->EnableTLS = EnableTLS;
  // The handlers and the greeting are copied, so changing the client's members later takes effect
  // at the next Start.
  session->OnConnected = OnConnected;
  session->OnDisconnected = OnDisconnected;
  session->OnText = OnText;
  session->OnError = OnError;
  session->Greeting = Greeting;
  TSession* s = session.get();
  // The raw pointer is enough because the thread's function holds the session while the context
  // runs; a shared pointer kept inside Io's own work would make the session own itself. An
  // exception out of Run ends here as an error text.
  net::co_spawn(s->Io, s->Run(), [s](std::exception_ptr Failure) {
    if (!Failure) return;
    try {
      std::rethrow_exception(Failure);
    } catch (const std::exception& e) {
      s->Error(std::string("WebSocket client failed: ") + e.what());
    } catch (...) {
      s->Error("WebSocket client failed.");
    }
  });
  std::lock_guard lock(FControlLock);
  FSession = session;
  FThread = foundation::StartNamedThread(FOptions.ThreadName, [session] {
    for (;;) {
      try {
        // Returns by itself once Run and a spawned close have finished, so nothing has to stop the
        // context. After an exception it may be called again without a restart.
        session->Io.run();
        return;
      } catch (...) {
        // A handler that threw: the rest of the work goes on.
      }
    }
  });
}

void TWebSocketClient::Stop() {
  std::shared_ptr<TSession> session;
  std::thread thread;
  {
    // Both members are moved out under the lock, but the join happens outside it. An event handler
    // calling Running or RequestAttempt meanwhile would otherwise wait for the lock while Stop
    // waits for its thread. A second Stop finds nothing to do.
    std::lock_guard lock(FControlLock);
    session = std::move(FSession);
    thread = std::move(FThread);
  }
  if (session) net::post(session->Io, [s = session.get()] { s->RequestStop(); });
  if (thread.joinable()) {
    if (thread.get_id() == std::this_thread::get_id())
      thread.detach();  // called from an event: the thread ends after it
    else
      thread.join();
  }
  // After a detach the session has not yet cleared the flag itself, for example when Stop is
  // called from OnConnected.
  FConnected.store(false);
}

void TWebSocketClient::RequestAttempt() {
  std::lock_guard lock(FControlLock);
  // Posted because the flags it tests belong to the session's thread. Without a session the call
  // does nothing.
  if (FSession) net::post(FSession->Io, [s = FSession.get()] { s->RequestAttempt(); });
}

bool TWebSocketClient::Running() const {
  std::lock_guard lock(FControlLock);
  // True from Start until Stop, whether or not a connection is up; it stays true after Run has
  // given up on a bad URL.
  return FSession != nullptr;
}

}  // namespace quillan::contract
