/*
 * Accepts TCP connections, wraps them in TLS when a certificate is configured, and runs a chain of
 * asynchronous steps for each. HttpSession reads a request, passes it to Service::Handle, writes
 * the answer and reads again while keep-alive holds. An upgrade on /v1/rt/ws authenticates the
 * caller and moves the stream into a WsSession, which feeds incoming messages to the service and
 * sends what the Hub pushes. A connection's handlers share one strand, so session fields need no
 * lock; pending handlers hold a shared_ptr that keeps the session alive. Bind has to succeed
 * before Run.
 */
#include "server/http_server.h"

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <chrono>
#include <deque>
#include <thread>
#include <vector>

#include "platform/log.h"

namespace lx::server {

namespace net = boost::asio;
namespace ssl = boost::asio::ssl;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;

namespace {

constexpr const char* kTag = "Server";
constexpr auto kRequestTimeout = std::chrono::seconds(30);

std::string ErrorBody(int status, int32_t code, const std::string& message) {
  return cloud::Json{{"error", {{"code", code}, {"name", cloud::ErrorName(code)}, {"message", message}}}}.dump();
}

// The address a request came from; behind a proxy, the one the proxy names.
template <class Req>
std::string PeerOf(const Req& req, const std::string& socket_peer, bool behind_proxy) {
  if (!behind_proxy) return socket_peer;
  auto it = req.find("X-Forwarded-For");
  if (it == req.end()) return socket_peer;
  std::string v(it->value());
  // The nearest proxy appends its entry at the end, while earlier entries may come from the client
  // itself. "a, b" gives "b"; "a, " leaves nothing and falls back to the socket's peer.
  auto comma = v.rfind(',');
  std::string last = comma == std::string::npos ? v : v.substr(comma + 1);
  while (!last.empty() && last.front() == ' ') last.erase(last.begin());
  return last.empty() ? socket_peer : last;
}

// An upgraded connection. Push and Close can come from any thread and are posted to the stream's
// executor, where the other handlers already run; out_ and closing_ are touched only there.
template <class Stream>
class WsSession : public PushSink, public std::enable_shared_from_this<WsSession<Stream>> {
 public:
  WsSession(Stream&& s, Service& svc, Caller caller, std::string peer)
      : ws_(std::move(s)), svc_(svc), caller_(std::move(caller)), peer_(std::move(peer)) {}

  void Start(http::request<http::string_body> req, Hub& hub) {
    hub_ = &hub;
    // The deadline left over from the HTTP read would still cut the socket, so it is lifted and
    // the websocket timeouts set next take over.
    beast::get_lowest_layer(ws_).expires_never();
    ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
    ws_.read_message_max(svc_.options().max_ws_message_bytes);
    // Attached before the handshake has finished, so a revocation arriving meanwhile finds this
    // connection; a failed handshake detaches it through Done.
    hub.Attach(this->shared_from_this(), caller_.uid, caller_.session_id);
    ws_.async_accept(req, beast::bind_front_handler(&WsSession::OnAccept, this->shared_from_this()));
  }

  // Beast allows one outstanding write per websocket stream. The push that brings the queue from 0
  // to 1 starts the write; a push that makes it 2 only waits for OnWrite to continue.
  void Push(std::string text) override {
    net::post(ws_.get_executor(), [self = this->shared_from_this(), t = std::move(text)]() mutable {
      if (self->closing_) return;
      self->out_.push_back(std::move(t));
      if (self->out_.size() == 1) self->WriteNext();
    });
  }

  // Once closing_ is set, further pushes and a second Close do nothing.
  void Close(std::string why) override {
    net::post(ws_.get_executor(), [self = this->shared_from_this(), why] {
      if (self->closing_) return;
      self->closing_ = true;
      self->ws_.async_close(websocket::close_reason(websocket::close_code::policy_error, why),
                            [self](beast::error_code) {});
    });
  }

 private:
  void OnAccept(beast::error_code ec) {
    if (ec) return Done();
    Read();
  }
  void Read() {
    ws_.async_read(buf_, beast::bind_front_handler(&WsSession::OnRead, this->shared_from_this()));
  }
  void OnRead(beast::error_code ec, size_t) {
    if (ec) return Done();
    std::string text = beast::buffers_to_string(buf_.data());
    // The buffer accumulates, so without this the next message would start with the bytes of this
    // one.
    buf_.consume(buf_.size());
    if (!svc_.AllowPush(peer_)) {
      Close("too many requests");
    } else {
      svc_.HandlePush(this->shared_from_this(), caller_, text);
    }
    Read();
  }
  void WriteNext() {
    ws_.text(true);
    // The write refers to the front string without copying it, so that string must stay in the
    // queue until OnWrite. Later push_back calls are fine: a deque does not move its existing
    // elements.
    ws_.async_write(net::buffer(out_.front()), beast::bind_front_handler(&WsSession::OnWrite, this->shared_from_this()));
  }
  void OnWrite(beast::error_code ec, size_t) {
    if (ec) return Done();
    out_.pop_front();
    if (!out_.empty()) WriteNext();
  }
  // Failed accepts, reads and writes all end here, possibly one after another; clearing hub_ makes
  // the second call do nothing.
  void Done() {
    if (hub_) hub_->Detach(this);
    hub_ = nullptr;
  }

  websocket::stream<Stream> ws_;
  Service& svc_;
  Caller caller_;
  std::string peer_;
  Hub* hub_ = nullptr;
  beast::flat_buffer buf_;
  std::deque<std::string> out_;
  bool closing_ = false;
};

// A connection serving one request at a time: the next read starts only after the answer is
// written. Stream is a plain tcp_stream or an ssl_stream around one.
template <class Stream>
class HttpSession : public std::enable_shared_from_this<HttpSession<Stream>> {
 public:
  HttpSession(Stream&& s, Service& svc, Hub& hub, std::string peer)
      : stream_(std::move(s)), svc_(svc), hub_(hub), peer_(std::move(peer)) {}

  void Start() { Read(); }

  Stream& stream() { return stream_; }

 private:
  void Read() {
    // A parser handles a single message, so each request needs a new one. buf_ is kept, since it
    // may already hold the start of the next request.
    parser_.emplace();
    parser_->body_limit(svc_.options().max_body_bytes);
    parser_->header_limit(16 * 1024);
    // One deadline covers waiting for the request, reading it and writing the answer, as nothing
    // renews it before the next Read. Idle keep-alive connections end by it too.
    beast::get_lowest_layer(stream_).expires_after(kRequestTimeout);
    http::async_read(stream_, buf_, *parser_, beast::bind_front_handler(&HttpSession::OnRead, this->shared_from_this()));
  }

  void OnRead(beast::error_code ec, size_t) {
    if (ec == http::error::end_of_stream || ec == net::error::eof) return Shutdown();
    if (ec == http::error::body_limit) return Reject(413, "the request body is too large");
    if (ec == http::error::header_limit) return Reject(431, "the request headers are too large");
    if (ec) {
      // The peer is gone or the deadline has closed the socket, so no answer could arrive.
      // Returning releases the session.
      if (ec == beast::error::timeout || ec == net::error::operation_aborted || ec == net::error::connection_reset)
        return;
      return Reject(400, "malformed request");
    }
    auto req = parser_->release();
    const std::string peer = PeerOf(req, peer_, svc_.options().behind_proxy);
    if (websocket::is_upgrade(req)) {
      std::string target(req.target());
      if (target.substr(0, target.find('?')) != "/v1/rt/ws") return Reject(404, "no such endpoint");
      // Checked before the upgrade, so a refused caller still gets an ordinary HTTP status and
      // error body.
      auto caller = svc_.Authenticate(std::string(req[http::field::authorization]));
      if (!caller.ok()) return Reject(StatusFor(caller.code()), caller.message(), caller.code());
      // stream_ is moved away here, so this session must not use it again: it starts no further
      // read and ends with this handler.
      std::make_shared<WsSession<Stream>>(std::move(stream_), svc_, caller.value(), peer)->Start(std::move(req), hub_);
      return;
    }
    HttpRequest in;
    in.method = std::string(req.method_string());
    std::string target(req.target());
    auto q = target.find('?');
    // "/a?b=1" gives path "/a" and query "b=1". Without a question mark, substr with npos takes
    // the whole target and the query stays empty.
    in.path = target.substr(0, q);
    if (q != std::string::npos) in.query = target.substr(q + 1);
    in.body = std::move(req.body());
    in.content_type = std::string(req[http::field::content_type]);
    in.authorization = std::string(req[http::field::authorization]);
    in.client_id = std::string(req["X-Lumavex-Client"]);
    in.peer = peer;
    const auto t0 = std::chrono::steady_clock::now();
    // This call blocks the I/O thread until the answer is ready, so with 4 threads at most 4
    // requests from here are handled at once, and slow ones delay other connections.
    HttpResponse out = svc_.Handle(in);
    const auto ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    // Paths and statuses only: bodies and headers may carry passwords and tokens.
    if (out.status >= 500 || out.status == 429 || ms > 500)
      LogInfo(kTag, in.method + " " + in.path + " " + std::to_string(out.status) + " " + std::to_string(static_cast<int>(ms)) + "ms");
    Send(out.status, std::move(out.body), out.content_type, req.keep_alive(), req.version());
  }

  // Closes the connection after the answer, because the rest of a broken request could not be told
  // from the start of the next. 11 means HTTP/1.1; the request may have failed before its version
  // was known.
  void Reject(int status, const std::string& message, int32_t code = cloud::ErrorCode::kInvalidArgument) {
    if (status == 413 || status == 431) code = cloud::ErrorCode::kInvalidArgument;
    Send(status, ErrorBody(status, code, message), "application/json", false, 11);
  }

  void Send(int status, std::string body, const std::string& type, bool keep_alive, unsigned version) {
    // async_write only refers to the response, so the completion handler holds a share of it until
    // the write is over.
    auto res = std::make_shared<http::response<http::string_body>>(static_cast<http::status>(status), version);
    res->set(http::field::server, "lumavex-server");
    res->set(http::field::content_type, type);
    res->set(http::field::cache_control, "no-store");
    res->keep_alive(keep_alive);
    res->body() = std::move(body);
    // Sets Content-Length from the body, so it has to follow the assignment above.
    res->prepare_payload();
    http::async_write(stream_, *res, [self = this->shared_from_this(), res, keep_alive](beast::error_code ec, size_t) {
      if (ec) return;
      if (!keep_alive) return self->Shutdown();
      self->Read();
    });
  }

  // A plain stream closes just its sending side, and the socket goes with the session. TLS
  // exchanges closing messages with the client, hence a new limit of 5 seconds for one that never
  // replies.
  void Shutdown() {
    beast::error_code ec;
    if constexpr (std::is_same_v<Stream, beast::tcp_stream>) {
      stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
    } else {
      beast::get_lowest_layer(stream_).expires_after(std::chrono::seconds(5));
      stream_.async_shutdown([self = this->shared_from_this()](beast::error_code) {});
    }
  }

  Stream stream_;
  Service& svc_;
  Hub& hub_;
  std::string peer_;
  beast::flat_buffer buf_;
  std::optional<http::request_parser<http::string_body>> parser_;
};

}  // namespace

// Apart from "localhost" only numeric addresses can pass: make_address does no name lookup, so
// another host name counts as not loopback.
bool IsLoopback(const std::string& host) {
  if (host == "localhost") return true;
  beast::error_code ec;
  auto a = net::ip::make_address(host, ec);
  return !ec && a.is_loopback();
}

// opts, svc and hub are references and must outlive the server. ioc is declared before acceptor
// because the acceptor is built on it and has to be destroyed first.
struct HttpServer::Impl {
  Impl(const ServerOptions& o, Service& s, Hub& h) : opts(o), svc(s), hub(h), ioc(std::max(1, o.threads)), acceptor(ioc) {}

  const ServerOptions& opts;
  Service& svc;
  Hub& hub;
  net::io_context ioc;
  tcp::acceptor acceptor;
  std::optional<ssl::context> tls;
  int bound_port = 0;
  std::vector<std::thread> threads;

  void Accept() {
    // A strand for each accepted socket keeps its handlers from running at the same time on
    // different threads.
    acceptor.async_accept(net::make_strand(ioc), [this](beast::error_code ec, tcp::socket sock) {
      if (!ec) {
        beast::error_code pe;
        auto ep = sock.remote_endpoint(pe);
        std::string peer = pe ? "?" : ep.address().to_string();
        sock.set_option(tcp::no_delay(true), pe);
        if (tls) {
          auto s = std::make_shared<beast::ssl_stream<beast::tcp_stream>>(std::move(sock), *tls);
          // Limits the handshake, so a client that connects and stays silent does not hold the
          // socket for long.
          beast::get_lowest_layer(*s).expires_after(kRequestTimeout);
          s->async_handshake(ssl::stream_base::server, [this, s, peer](beast::error_code hec) {
            if (hec) return;
            std::make_shared<HttpSession<beast::ssl_stream<beast::tcp_stream>>>(std::move(*s), svc, hub, peer)->Start();
          });
        } else {
          std::make_shared<HttpSession<beast::tcp_stream>>(beast::tcp_stream(std::move(sock)), svc, hub, peer)->Start();
        }
      }
      // Runs after a failed accept as well, so one error does not end the service; a closed
      // acceptor ends the chain.
      if (acceptor.is_open()) Accept();
    });
  }
};

HttpServer::HttpServer(const ServerOptions& opts, Service& service, Hub& hub)
    : impl_(std::make_unique<Impl>(opts, service, hub)) {}

// Stop does not join the worker threads, Run does, so Run must have returned before the server is
// destroyed.
HttpServer::~HttpServer() { Stop(); }

cloud::Done HttpServer::Bind() {
  const auto& o = impl_->opts;
  // One of the two files is enough to ask for TLS, so a forgotten key is reported instead of
  // falling back to plain HTTP.
  const bool use_tls = !o.tls_cert.empty() || !o.tls_key.empty();
  if (use_tls && (o.tls_cert.empty() || o.tls_key.empty()))
    return cloud::Done::Fail(cloud::ErrorCode::kInvalidArgument, "TLS needs both a certificate and a key");
  if (!use_tls && !o.behind_proxy && !IsLoopback(o.listen_host))
    return cloud::Done::Fail(cloud::ErrorCode::kPermissionDenied,
                             "refusing to serve plain HTTP on " + o.listen_host +
                                 ": give --tls-cert and --tls-key, or --behind-proxy for a TLS proxy on a private network");
  try {
    if (use_tls) {
      impl_->tls.emplace(ssl::context::tls_server);
      // With these versions switched off, TLS 1.2 is the oldest one accepted.
      impl_->tls->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                              ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1);
      impl_->tls->use_certificate_chain_file(o.tls_cert);
      impl_->tls->use_private_key_file(o.tls_key, ssl::context::pem);
    }
    auto host = o.listen_host == "localhost" ? std::string("127.0.0.1") : o.listen_host;
    tcp::endpoint ep(net::ip::make_address(host), static_cast<unsigned short>(o.port));
    impl_->acceptor.open(ep.protocol());
    impl_->acceptor.set_option(net::socket_base::reuse_address(true));
    impl_->acceptor.bind(ep);
    impl_->acceptor.listen(net::socket_base::max_listen_connections);
    // Read back from the socket because port 0 lets the system choose one.
    impl_->bound_port = impl_->acceptor.local_endpoint().port();
  } catch (const std::exception& e) {
    return cloud::Done::Fail(cloud::ErrorCode::kUnavailable, e.what());
  }
  return cloud::DoneOk();
}

int HttpServer::port() const { return impl_->bound_port; }

void HttpServer::Run() {
  // Queued before any run() call, since an io_context without work returns from run() at once.
  impl_->Accept();
  const int n = std::max(1, impl_->opts.threads);
  // The calling thread is one of the n: with 4 configured, three are started here; with 1 or less,
  // none.
  for (int i = 1; i < n; ++i) impl_->threads.emplace_back([this] { impl_->ioc.run(); });
  impl_->ioc.run();
  for (auto& t : impl_->threads)
    if (t.joinable()) t.join();
  impl_->threads.clear();
}

void HttpServer::Stop() {
  net::post(impl_->ioc, [this] {
    beast::error_code ec;
    impl_->acceptor.close(ec);
  });
  // Makes every run() return, which lets Run join its threads. Requests in progress are not waited
  // for.
  impl_->ioc.stop();
}

}  // namespace lx::server
