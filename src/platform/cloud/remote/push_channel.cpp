/*
 * Opens and runs one WebSocket, plain or over TLS, on a Boost.Asio io_context. Connect starts a
 * chain of asynchronous steps (resolve, TCP connect, TLS handshake if used, WebSocket upgrade) and
 * waits on a promise that the last step or the failing one fulfils. Once open, a read loop hands
 * each text to on_message, and queued texts go out one at a time. The handlers share one strand
 * and the public methods post to it, so the state needs no mutex. Closed is where the ends of a
 * channel meet, and it reports them once.
 */
#include "platform/cloud/remote/push_channel.h"

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <chrono>
#include <deque>
#include <future>
#include <mutex>

namespace lx::cloud::remote {

namespace net = boost::asio;
namespace ssl = boost::asio::ssl;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;

// Splits a URL and fills *out only when the whole of it passes; on failure *error holds the
// reason. An https URL with host:8443/api/ after the scheme gives tls true, port 8443 and
// base_path /api. Trailing slashes go because request paths that begin with a slash are appended
// later.
bool ParseServerAddress(const std::string& url, ServerAddress* out, std::string* error) {
  ServerAddress a;
  std::string rest;
  if (url.rfind("https://", 0) == 0) {
    a.tls = true;
    rest = url.substr(8);
  } else if (url.rfind("http://", 0) == 0) {
    rest = url.substr(7);
  } else {
    *error = "the server address must start with http:// or https://";
    return false;
  }
  auto slash = rest.find('/');
  std::string hostport = rest.substr(0, slash);
  if (slash != std::string::npos) a.base_path = rest.substr(slash);
  while (!a.base_path.empty() && a.base_path.back() == '/') a.base_path.pop_back();
  // Brackets keep the colons of an IPv6 host apart from the colon before the port. The host is
  // stored without them.
  if (!hostport.empty() && hostport.front() == '[') {
    auto close = hostport.find(']');
    if (close == std::string::npos) {
      *error = "malformed address";
      return false;
    }
    a.host = hostport.substr(1, close - 1);
    if (close + 1 < hostport.size() && hostport[close + 1] == ':') a.port = hostport.substr(close + 2);
  } else {
    auto colon = hostport.rfind(':');
    a.host = hostport.substr(0, colon);
    if (colon != std::string::npos) a.port = hostport.substr(colon + 1);
  }
  if (a.port.empty()) a.port = a.tls ? "443" : "80";
  if (a.host.empty() || a.port.find_first_not_of("0123456789") != std::string::npos) {
    *error = "malformed address";
    return false;
  }
  *out = a;
  return true;
}

namespace {

template <class Ws>
class Channel final : public PushChannel, public std::enable_shared_from_this<Channel<Ws>> {
 public:
  Channel(net::io_context& ioc, ServerAddress addr, std::shared_ptr<ssl::context> ctx,
          std::function<void(std::string)> on_message, std::function<void()> on_closed)
      : ioc_(ioc),
        addr_(std::move(addr)),
        ctx_(std::move(ctx)),
        resolver_(net::make_strand(ioc)),
        ws_(MakeWs(resolver_.get_executor(), ctx_.get())),
        on_message_(std::move(on_message)),
        on_closed_(std::move(on_closed)) {}

  template <class Ex>
  static Ws MakeWs(Ex ex, ssl::context* ctx) {
    if constexpr (std::is_same_v<Ws, websocket::stream<beast::tcp_stream>>) return Ws(ex);
    else return Ws(ex, *ctx);
  }

  // Posts the first step to the strand and sleeps until the promise is set. The wait is one second
  // longer than the limit on the network steps, so that their own, more exact error usually
  // arrives first. It must not run on the io thread, which has to carry out those steps.
  bool Connect(const std::string& bearer, int64_t timeout_ms, std::string* error) override {
    auto done = std::make_shared<std::promise<std::string>>();
    auto fut = done->get_future();
    auto self = this->shared_from_this();
    net::post(ws_.get_executor(), [self, bearer, timeout_ms, done] { self->Start(bearer, timeout_ms, done); });
    if (fut.wait_for(std::chrono::milliseconds(timeout_ms + 1000)) != std::future_status::ready) {
      Close();
      *error = "the push connection timed out";
      return false;
    }
    std::string err = fut.get();
    if (!err.empty()) {
      *error = err;
      return false;
    }
    return true;
  }

  // Beast allows one write at a time. Only the text that makes the queue non-empty starts a write;
  // later ones wait for WriteNext to reach them. Texts sent before the channel is open or after it
  // closed are dropped.
  void Send(std::string text) override {
    net::post(ws_.get_executor(), [self = this->shared_from_this(), t = std::move(text)]() mutable {
      if (!self->open_) return;
      self->out_.push_back(std::move(t));
      if (self->out_.size() == 1) self->WriteNext();
    });
  }

  void Close() override {
    net::post(ws_.get_executor(), [self = this->shared_from_this()] {
      if (self->closed_) return;
      if (self->open_) {
        self->open_ = false;
        self->ws_.async_close(websocket::close_code::normal, [self](beast::error_code) { self->Closed(); });
      } else {
        // No WebSocket session exists yet, so there is no close handshake to make. Closing the
        // socket makes a pending connect or handshake fail.
        beast::error_code ec;
        beast::get_lowest_layer(self->ws_).socket().close(ec);
        self->Closed();
      }
    });
  }

 private:
  using Promise = std::shared_ptr<std::promise<std::string>>;

  void Fail(const Promise& p, const std::string& what, beast::error_code ec) {
    if (p) p->set_value(what + ": " + ec.message());
    Closed();
  }

  void Start(std::string bearer, int64_t timeout_ms, Promise p) {
    bearer_ = std::move(bearer);
    timeout_ = std::chrono::milliseconds(timeout_ms);
    resolver_.async_resolve(addr_.host, addr_.port, [self = this->shared_from_this(), p](beast::error_code ec,
                                                                                          tcp::resolver::results_type r) {
      if (ec) return self->Fail(p, "resolve", ec);
      beast::get_lowest_layer(self->ws_).expires_after(self->timeout_);
      beast::get_lowest_layer(self->ws_).async_connect(r, [self, p](beast::error_code ec2, tcp::endpoint) {
        if (ec2) return self->Fail(p, "connect", ec2);
        self->Secure(p);
      });
    });
  }

  void Secure(Promise p) {
    if constexpr (std::is_same_v<Ws, websocket::stream<beast::tcp_stream>>) {
      Upgrade(p);
    } else {
      // The server name goes into the handshake so that a host serving several names can pick its
      // certificate. The callback then checks that certificate against the same name.
      auto& tls = ws_.next_layer();
      if (!SSL_set_tlsext_host_name(tls.native_handle(), addr_.host.c_str()))
        return Fail(p, "tls", beast::error_code(static_cast<int>(::ERR_get_error()), net::error::get_ssl_category()));
      tls.set_verify_callback(ssl::host_name_verification(addr_.host));
      tls.async_handshake(ssl::stream_base::client, [self = this->shared_from_this(), p](beast::error_code ec) {
        if (ec) return self->Fail(p, "tls handshake", ec);
        self->Upgrade(p);
      });
    }
  }

  void Upgrade(Promise p) {
    // The WebSocket stream has timeouts of its own, and Beast requires the timer of the TCP stream
    // below to be off while they are in use.
    beast::get_lowest_layer(ws_).expires_never();
    ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::client));
    // Limits one incoming message to 4 MiB (4 x 1048576 bytes). A larger one fails the read, which
    // closes the channel.
    ws_.read_message_max(4u << 20);
    const std::string bearer = bearer_;
    ws_.set_option(websocket::stream_base::decorator([bearer](websocket::request_type& req) {
      req.set(http::field::user_agent, "lumavex");
      if (!bearer.empty()) req.set(http::field::authorization, "Bearer " + bearer);
    }));
    ws_.async_handshake(addr_.host, addr_.base_path + "/v1/rt/ws", [self = this->shared_from_this(), p](beast::error_code ec) {
      if (ec) return self->Fail(p, "push connection refused", ec);
      self->open_ = true;
      p->set_value("");
      self->Read();
      if (!self->out_.empty()) self->WriteNext();
    });
  }

  void Read() {
    ws_.async_read(buf_, [self = this->shared_from_this()](beast::error_code ec, size_t) {
      if (ec) return self->Closed();
      std::string text = beast::buffers_to_string(self->buf_.data());
      self->buf_.consume(self->buf_.size());
      self->on_message_(std::move(text));
      self->Read();
    });
  }

  void WriteNext() {
    ws_.text(true);
    // The buffer only refers to the front string, so that string stays in the deque until its
    // write has ended. Adding to the back of a deque does not move it.
    ws_.async_write(net::buffer(out_.front()), [self = this->shared_from_this()](beast::error_code ec, size_t) {
      if (ec) return self->Closed();
      self->out_.pop_front();
      if (!self->out_.empty()) self->WriteNext();
    });
  }

  // Reached from a failed step, read or write and from Close, often more than once for one
  // channel. closed_ makes the first call the only one that notifies the owner.
  void Closed() {
    open_ = false;
    if (closed_) return;
    closed_ = true;
    out_.clear();
    if (on_closed_) on_closed_();
  }

  net::io_context& ioc_;
  ServerAddress addr_;
  std::shared_ptr<ssl::context> ctx_;  // before ws_: the stream holds a reference to it
  // Declared before ws_, which is built on this resolver's strand.
  tcp::resolver resolver_;
  Ws ws_;
  beast::flat_buffer buf_;
  std::deque<std::string> out_;
  std::string bearer_;
  std::chrono::milliseconds timeout_{5000};
  bool open_ = false;
  bool closed_ = false;
  std::function<void(std::string)> on_message_;
  std::function<void()> on_closed_;
};

using PlainWs = websocket::stream<beast::tcp_stream>;
using TlsWs = websocket::stream<beast::ssl_stream<beast::tcp_stream>>;

}  // namespace

std::shared_ptr<PushChannel> PushChannel::Make(net::io_context& ioc, const ServerAddress& addr,
                                               const std::string& ca_file,
                                               std::function<void(std::string)> on_message,
                                               std::function<void()> on_closed) {
  if (!addr.tls) return std::make_shared<Channel<PlainWs>>(ioc, addr, nullptr, std::move(on_message), std::move(on_closed));
  auto ctx = std::make_shared<ssl::context>(ssl::context::tls_client);
  ctx->set_default_verify_paths();
  if (!ca_file.empty()) {
    beast::error_code ec;
    ctx->load_verify_file(ca_file, ec);
  }
  ctx->set_verify_mode(ssl::verify_peer);
  return std::make_shared<Channel<TlsWs>>(ioc, addr, std::move(ctx), std::move(on_message), std::move(on_closed));
}

}  // namespace lx::cloud::remote
