#include "server_testkit.h"

namespace lx::cloud::testing {

// The remote backend against one server, and against two server processes on
// one database (clients alternate between them).
std::vector<HarnessFactory> RegisteredHarnesses() {
  return {{"RemoteOneServer", [] { return std::unique_ptr<BackendHarness>(new server::testing::RemoteHarness(1)); }},
          {"RemoteTwoServers", [] { return std::unique_ptr<BackendHarness>(new server::testing::RemoteHarness(2)); }}};
}

}  // namespace lx::cloud::testing
