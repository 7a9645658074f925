/*
 * Runs a WebSocket server, plain or TLS, on its own thread for tests to connect to. Accept starts
 * one Serve coroutine per connection, which refuses, hangs or completes the opening handshake; a
 * completed one gets a reader loop and a separate writer coroutine. Test threads post sends and
 * drops to the io_context, because the session list belongs to its thread, and read counters and
 * received texts under Lock. Each change a test can wait for notifies Signal.
 */
#include "plugins/WebSocketQuill/tests/peer/websocket_peer.h"

#include <openssl/ssl.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <condition_variable>
#include <deque>
#include <future>
#include <list>
#include <mutex>
#include <optional>
#include <thread>
#include <variant>

namespace quillan::plugins::testing {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
namespace websocket = boost::beast::websocket;
using tcp = net::ip::tcp;

namespace {
// Completion token for co_await that stores a failure in Error instead of throwing, so the
// coroutines below test the code and end quietly.
auto Checked(beast::error_code& Error) { return net::redirect_error(net::use_awaitable, Error); }

// One queued message. Fragment is the largest payload per WebSocket frame, with 0 for sending it
// whole; Done receives whether the write succeeded.
struct TFrame {
  std::string Bytes;
  bool Text = true;
  std::size_t Fragment = 0;
  std::shared_ptr<std::promise<bool>> Done;
};
}  // namespace

struct TWebSocketPeer::TImpl {
  TPeerOptions Options;
  net::io_context Io{1};
  tcp::acceptor Acceptor{Io};
  std::optional<net::ssl::context> Tls;
  std::thread Thread;

  // Guards the counters, SNI, Target, Received and Mode, which both the peer's thread and the test
  // threads use.
  mutable std::mutex Lock;
  mutable std::condition_variable Signal;
  // Connections counts accepted sockets and Sessions completed WebSocket handshakes; both only
  // rise. Open falls again when a session's reader ends, so a refused client adds to Connections
  // alone.
  int Connections = 0;
  int Sessions = 0;
  int Open = 0;
  std::string SNI;
  std::string Target;                 // of the last opening handshake
  std::vector<std::string> Received;  // text messages from clients, in order
  TPeerMode Mode = TPeerMode::pmAccept;

  // On the peer's thread only.
  struct TSession {
    std::function<void()> Close;
    std::deque<TFrame> Queue;
    // Stays null until the opening handshake is done, which is how Queue tells a usable session
    // from a connection still in progress.
    std::unique_ptr<net::steady_timer> Wake;  // sessions: the writer's wake-up
    std::unique_ptr<net::steady_timer> Hold;  // a handshake that is never answered
    bool Writing = false;
  };
  std::list<std::shared_ptr<TSession>> Live;

  void Count(int& Field, int Delta) {
    std::lock_guard lock(Lock);
    Field += Delta;
    Signal.notify_all();
  }

  // OpenSSL calls this during the TLS handshake, on the peer's thread. A client that sends no
  // server name leaves an empty string, replacing the name of an earlier connection.
  static int OnServerName(SSL* Ssl, int*, void* Arg) {
    auto* self = static_cast<TImpl*>(Arg);
    const char* name = SSL_get_servername(Ssl, TLSEXT_NAMETYPE_host_name);
    std::lock_guard lock(self->Lock);
    self->SNI = name != nullptr ? name : "";
    return SSL_TLSEXT_ERR_OK;
  }

  // Serves one connection to its end. The stream is shared because the session's Close function
  // and the writer coroutine hold it too and may outlast this coroutine. ModeNow was read at
  // accept time, so a later SetMode does not alter a connection under way.
  template <class TStream>
  net::awaitable<void> Serve(std::shared_ptr<TStream> Ws, TPeerMode ModeNow) {
    beast::error_code ec;
    auto& socket = beast::get_lowest_layer(*Ws);
    auto session = std::make_shared<TSession>();
    session->Close = [Ws] { beast::get_lowest_layer(*Ws).close(); };
    Live.push_back(session);
    // Takes the session off Live on each way out of the coroutine, the early co_returns included.
    struct TUnlist {
      TImpl* Self;
      std::shared_ptr<TSession> S;
      ~TUnlist() { Self->Live.remove(S); }
    } unlist{this, session};

    // Only the TLS stream has a handshake layer between WebSocket and TCP; the plain instantiation
    // would not compile with this call.
    if constexpr (!std::is_same_v<TStream, websocket::stream<beast::tcp_stream>>) {
      co_await Ws->next_layer().async_handshake(net::ssl::stream_base::server, Checked(ec));
      if (ec) co_return;
    }
    if (ModeNow == TPeerMode::pmHangHandshake) {
      // Read the request and never answer; the client or DropAll ends it.
      beast::flat_buffer buffer;
      http::request<http::string_body> request;
      co_await http::async_read(Ws->next_layer(), buffer, request, Checked(ec));
      // The expiry time is never reached, so only cancel() resumes the coroutine.
      session->Hold = std::make_unique<net::steady_timer>(Io, net::steady_timer::time_point::max());
      co_await session->Hold->async_wait(Checked(ec));
      co_return;
    }
    if (ModeNow == TPeerMode::pmRefuseHandshake) {
      beast::flat_buffer buffer;
      http::request<http::string_body> request;
      co_await http::async_read(Ws->next_layer(), buffer, request, Checked(ec));
      // A proper HTTP/1.1 answer (11) with status 403, so the client sees a refused upgrade and
      // not just a lost connection.
      http::response<http::string_body> response{http::status::forbidden, 11};
      response.body() = "refused";
      response.prepare_payload();
      response.keep_alive(false);
      co_await http::async_write(Ws->next_layer(), response, Checked(ec));
      socket.close();
      co_return;
    }
    {
      beast::flat_buffer head;
      http::request<http::string_body> request;
      // The request is read here and then passed to async_accept, so that its target can be
      // recorded before the client learns that the handshake succeeded.
      co_await http::async_read(Ws->next_layer(), head, request, Checked(ec));
      if (ec) co_return;
      {
        std::lock_guard lock(Lock);
        Target = std::string(request.target());
      }
      co_await Ws->async_accept(request, Checked(ec));
      if (ec) co_return;
    }
    // Otherwise Beast may split a large message by itself; with this off, the frames are exactly
    // those the writer asks for.
    Ws->auto_fragment(false);
    Count(Sessions, 1);
    Count(Open, 1);
    // Made before the writer starts, which waits on it, and from here on Queue accepts this
    // session.
    session->Wake = std::make_unique<net::steady_timer>(Io, net::steady_timer::time_point::max());
    // Writer: sends what SendText queues, in order.
    net::co_spawn(
        Io,
        [this, Ws, session]() -> net::awaitable<void> {
          beast::error_code wec;
          for (;;) {
            // The queue is checked before each sleep and both sides run on one thread, so a
            // cancel() that comes while the writer is busy loses nothing: the new frame is found
            // on the next pass. After a wake-up with nothing queued, a closed socket ends the
            // writer.
            while (session->Queue.empty()) {
              if (!beast::get_lowest_layer(*Ws).socket().is_open()) co_return;
              session->Wake->expires_at(net::steady_timer::time_point::max());
              co_await session->Wake->async_wait(Checked(wec));
            }
            TFrame frame = std::move(session->Queue.front());
            session->Queue.pop_front();
            Ws->text(frame.Text);
            wec = {};
            if (frame.Fragment == 0) {
              co_await Ws->async_write(net::buffer(frame.Bytes), Checked(wec));
            } else {
              std::size_t at = 0;
              while (!wec && at < frame.Bytes.size()) {
                // Ten bytes with Fragment 4 go out as 4, 4 and 2; only the last call, where at + n
                // is 10, carries the final flag.
                const std::size_t n = std::min(frame.Fragment, frame.Bytes.size() - at);
                co_await Ws->async_write_some(at + n == frame.Bytes.size(), net::buffer(frame.Bytes.data() + at, n),
                                              Checked(wec));
                at += n;
              }
            }
            frame.Done->set_value(!wec);
            if (wec) {
              // Frames behind a failed one are settled as false, since Queue blocks a test thread
              // until each promise has a value.
              for (auto& f : session->Queue) f.Done->set_value(false);
              session->Queue.clear();
              co_return;
            }
          }
        },
        net::detached);
    beast::flat_buffer buffer;
    for (;;) {
      co_await Ws->async_read(buffer, Checked(ec));
      // A close by the client, a dropped socket and a protocol error all end the session here.
      if (ec) break;
      if (Ws->got_text()) {
        std::lock_guard lock(Lock);
        Received.push_back(beast::buffers_to_string(buffer.data()));
        Signal.notify_all();
      }
      // async_read appends to the buffer, so without this the next message would begin with the
      // previous one.
      buffer.consume(buffer.size());
    }
    Count(Open, -1);
    beast::error_code ignored;
    socket.socket().close(ignored);
    // Wakes an idle writer, which then finds the socket closed and returns.
    session->Wake->cancel();
  }

  net::awaitable<void> Accept() {
    for (;;) {
      beast::error_code ec;
      tcp::socket socket = co_await Acceptor.async_accept(Checked(ec));
      // Closing the acceptor in the destructor ends the loop through this error.
      if (ec) co_return;
      Count(Connections, 1);
      TPeerMode mode;
      {
        std::lock_guard lock(Lock);
        mode = Mode;
      }
      if (Tls) {
        auto ws = std::make_shared<websocket::stream<beast::ssl_stream<beast::tcp_stream>>>(
            beast::tcp_stream(std::move(socket)), *Tls);
        net::co_spawn(Io, Serve(ws, mode), net::detached);
      } else {
        auto ws = std::make_shared<websocket::stream<beast::tcp_stream>>(beast::tcp_stream(std::move(socket)));
        net::co_spawn(Io, Serve(ws, mode), net::detached);
      }
    }
  }

  // Queues Count copies of the frame on every open session and blocks until each is written or has
  // failed; two sessions and a Count of 3 give six results. Returns false if no session is open or
  // a write fails. It must not run on the peer's thread, which has to be free to do the work
  // waited for.
  bool Queue(TFrame Frame, int Count = 1) {
    std::vector<std::future<bool>> results;
    std::promise<std::vector<std::future<bool>>> queued;
    auto queuedFuture = queued.get_future();
    // Capturing locals by reference holds because the function waits on queuedFuture until this
    // handler has finished with them.
    net::post(Io, [&] {
      std::vector<std::future<bool>> r;
      for (auto& session : Live) {
        if (!session->Wake) continue;  // not a session (yet)
        for (int i = 0; i < Count; ++i) {
          TFrame copy = Frame;
          // A promise can be set only once, so each copy gets its own.
          copy.Done = std::make_shared<std::promise<bool>>();
          r.push_back(copy.Done->get_future());
          session->Queue.push_back(std::move(copy));
        }
        session->Wake->cancel();
      }
      queued.set_value(std::move(r));
    });
    results = queuedFuture.get();
    if (results.empty()) return false;
    bool ok = true;
    // get() stands first so that the remaining writes are still waited for after a failure.
    for (auto& r : results) ok = r.get() && ok;
    return ok;
  }
};

TWebSocketPeer::TWebSocketPeer(TPeerOptions Options) : FImpl(std::make_unique<TImpl>()) {
  FImpl->Options = Options;
  FImpl->Mode = Options.Mode;
  if (Options.Tls) {
    FImpl->Tls.emplace(net::ssl::context::tls_server);
    FImpl->Tls->use_certificate_chain(net::buffer(Options.CertificatePem));
    FImpl->Tls->use_private_key(net::buffer(Options.KeyPem), net::ssl::context::pem);
    SSL_CTX_set_tlsext_servername_callback(FImpl->Tls->native_handle(), &TImpl::OnServerName);
    // The callback receives the TImpl, whose heap address stays the same for the peer's lifetime.
    SSL_CTX_set_tlsext_servername_arg(FImpl->Tls->native_handle(), FImpl.get());
  }
  // Port 0 lets the system pick a free one, so peers running side by side do not collide; Port()
  // reads the choice back.
  tcp::endpoint endpoint(net::ip::make_address("127.0.0.1"), 0);
  FImpl->Acceptor.open(endpoint.protocol());
  FImpl->Acceptor.set_option(net::socket_base::reuse_address(true));
  FImpl->Acceptor.bind(endpoint);
  FImpl->Acceptor.listen();
  // Spawned before the thread starts, as run() returns at once when the io_context has no work.
  // The socket already listens, so a client may connect as soon as the constructor returns.
  net::co_spawn(FImpl->Io, FImpl->Accept(), net::detached);
  FImpl->Thread = std::thread([this] { FImpl->Io.run(); });
}

TWebSocketPeer::~TWebSocketPeer() {
  // Posted because Live and the timers belong to the peer's thread.
  net::post(FImpl->Io, [impl = FImpl.get()] {
    beast::error_code ignored;
    impl->Acceptor.close(ignored);
    for (auto& session : impl->Live) {
      session->Close();
      if (session->Wake) session->Wake->cancel();
      if (session->Hold) session->Hold->cancel();
    }
  });
  // Sessions end once their sockets are closed; stop whatever still waits.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  FImpl->Io.stop();
  // The thread uses FImpl, so it has to end before the members are destroyed.
  FImpl->Thread.join();
}

std::uint16_t TWebSocketPeer::Port() const { return FImpl->Acceptor.local_endpoint().port(); }

std::string TWebSocketPeer::URL(const std::string& Host) const {
  return std::string(FImpl->Options.Tls ? "wss" : "ws") + "://" + Host + ":" + std::to_string(Port()) + "/feed";
}

// Applies to connections accepted from now on.
void TWebSocketPeer::SetMode(TPeerMode Mode) {
  std::lock_guard lock(FImpl->Lock);
  FImpl->Mode = Mode;
}

int TWebSocketPeer::Connections() const {
  std::lock_guard lock(FImpl->Lock);
  return FImpl->Connections;
}
int TWebSocketPeer::Sessions() const {
  std::lock_guard lock(FImpl->Lock);
  return FImpl->Sessions;
}
int TWebSocketPeer::OpenSessions() const {
  std::lock_guard lock(FImpl->Lock);
  return FImpl->Open;
}
std::string TWebSocketPeer::LastSNI() const {
  std::lock_guard lock(FImpl->Lock);
  return FImpl->SNI;
}

std::string TWebSocketPeer::LastTarget() const {
  std::lock_guard lock(FImpl->Lock);
  return FImpl->Target;
}

std::vector<std::string> TWebSocketPeer::Received() const {
  std::lock_guard lock(FImpl->Lock);
  return FImpl->Received;
}

// Returns true at once if enough messages are already there, and otherwise the state at the
// timeout. The count covers all text messages since the peer started, not just new ones.
bool TWebSocketPeer::WaitForReceived(std::size_t Count, std::chrono::milliseconds Timeout) const {
  std::unique_lock lock(FImpl->Lock);
  return FImpl->Signal.wait_for(lock, Timeout, [&] { return FImpl->Received.size() >= Count; });
}

bool TWebSocketPeer::WaitForConnections(int Count, std::chrono::milliseconds Timeout) const {
  std::unique_lock lock(FImpl->Lock);
  return FImpl->Signal.wait_for(lock, Timeout, [&] { return FImpl->Connections >= Count; });
}

// Open can fall again, so true describes only the moment of the check.
bool TWebSocketPeer::WaitForOpenSessions(int Count, std::chrono::milliseconds Timeout) const {
  std::unique_lock lock(FImpl->Lock);
  return FImpl->Signal.wait_for(lock, Timeout, [&] { return FImpl->Open >= Count; });
}

bool TWebSocketPeer::SendText(const std::string& Text, std::size_t Fragment) {
  return FImpl->Queue({Text, true, Fragment, nullptr});
}

// All copies are queued in one step on the peer's thread, so no other send gets between them.
bool TWebSocketPeer::SendTextRepeated(const std::string& Text, int Count) {
  return FImpl->Queue({Text, true, 0, nullptr}, Count);
}

bool TWebSocketPeer::SendBinary(const std::string& Bytes) { return FImpl->Queue({Bytes, false, 0, nullptr}); }

// Cuts the connections without a WebSocket close handshake and leaves the acceptor open, so
// clients can reconnect. The sockets are closed when this returns, but the session coroutines
// finish afterwards and OpenSessions may lag a little.
void TWebSocketPeer::DropAll() {
  std::promise<void> done;
  net::post(FImpl->Io, [&] {
    for (auto& session : FImpl->Live) {
      session->Close();
      if (session->Wake) session->Wake->cancel();
      if (session->Hold) session->Hold->cancel();
    }
    done.set_value();
  });
  done.get_future().wait();
}

}  // namespace quillan::plugins::testing
