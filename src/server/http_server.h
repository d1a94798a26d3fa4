#pragma once
// HTTP and WebSocket on Boost.Beast: plain on loopback, TLS when given a
// certificate, plain on another address only behind a TLS proxy.
#include <memory>
#include <string>

#include "platform/cloud/result.h"
#include "server/options.h"
#include "server/service.h"

namespace lx::server {

class HttpServer {
 public:
  HttpServer(const ServerOptions& opts, Service& service, Hub& hub);
  ~HttpServer();
  // Binds; fails with the reason when the address is refused or taken.
  cloud::Done Bind();
  int port() const;
  // Serves on the configured threads until Stop().
  void Run();
  void Stop();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// Loopback addresses are the only ones served without TLS unless asked.
bool IsLoopback(const std::string& host);

}  // namespace lx::server
