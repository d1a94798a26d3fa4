/*
 * Runs the embedded backend in a temporary folder, with one operator connection and several
 * clients opened on the same database and outbox paths. Clients work on their own threads and
 * share one completion queue, which Pump drains. Calls that go through admin() first wait for the
 * clients' pending work.
 */
#include "local_harness.h"

#include <stdlib.h>

#include <algorithm>

namespace lx::cloud::testing {

TempFolder::TempFolder() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "lx_cloud_XXXXXX").string();
  // mkdtemp replaces the XXXXXX in the buffer itself, so tmpl holds the real folder name only
  // after this call.
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempFolder::~TempFolder() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

LocalHarness::LocalHarness() {
  local::AdminOptions a;
  a.db_path = local::DefaultDbPath(dir.path());
  a.outbox_dir = local::DefaultOutboxDir(dir.path());
  a.clock_ms = clock.AsClock();
  a.password_cost = {1, 8192};
  auto opened = local::LocalAdmin::Open(a);
  if (!opened.ok()) throw std::runtime_error("admin connection failed: " + opened.message());
  admin_ = opened.take();
}

LocalHarness::~LocalHarness() {
  // Left to themselves the members would go in reverse order, admin_ before clients; clearing here
  // closes the clients first, while the queue they point to still exists.
  clients.clear();
  admin_.reset();
}

local::LocalBackendOptions LocalHarness::Options(const std::string& client_name) {
  local::LocalBackendOptions o;
  o.db_path = local::DefaultDbPath(dir.path());
  o.outbox_dir = local::DefaultOutboxDir(dir.path());
  o.session_file = dir.path() / ("session-" + client_name);
  o.queue = &queue;
  o.clock_ms = clock.AsClock();
  o.password_cost = {1, 8192};
  return o;
}

local::LocalBackend& LocalHarness::NewLocalClient(const std::string& client_name) {
  // Unnamed clients become client-0, client-1 and so on, each with its own session file; passing
  // an earlier name again reuses that file's path.
  auto c = local::LocalBackend::Open(
      Options(client_name.empty() ? "client-" + std::to_string(next_client_++) : client_name));
  if (!c.ok()) throw std::runtime_error("client failed: " + c.message());
  clients.push_back(c.take());
  return *clients.back();
}

void LocalHarness::Close(local::LocalBackend& client) {
  clients.erase(std::remove_if(clients.begin(), clients.end(), [&](const auto& p) { return p.get() == &client; }),
                clients.end());
}

void LocalHarness::Settle() {
  for (auto& c : clients) c->WaitForPendingWork();
}

// The clients work on their own threads: a round lets each pick up changes, waits
// for what was asked, then runs the answers.
void LocalHarness::Pump() {
  for (auto& c : clients) c->Poll();
  Settle();
  queue.Pump();
}

void LocalHarness::AdminSet(const std::string& path, const Json& value) { admin().WriteTree(path, value); }

std::optional<std::string> LocalHarness::LatestMailLink(const std::string& email, const std::string& kind) {
  std::optional<std::string> link;
  // There is no early exit: a later match overwrites an earlier one, so the last in outbox order
  // wins.
  for (const auto& m : admin().Outbox())
    if (m.to == email && m.kind == kind) link = m.link;
  return link;
}

Result<std::string> LocalHarness::FollowLink(const std::string& link, const std::string& new_password) {
  return admin().FollowLink(link, new_password);
}

}  // namespace lx::cloud::testing
