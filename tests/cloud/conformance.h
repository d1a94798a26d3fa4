#pragma once
// The conformance suite runs against the backend interface only. A backend
// joins it by providing a harness and instantiating the suite with it.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/cloud/cloud_backend.h"

namespace lx::cloud::testing {

class BackendHarness {
 public:
  virtual ~BackendHarness() = default;
  // A new client of the same store, with its own session (another device).
  virtual CloudBackend& NewClient() = 0;
  // Runs due completions and lets every client pick up others' changes.
  virtual void Pump() = 0;
  virtual void AdvanceClock(int64_t ms) = 0;
  // Operator writes that no client may make ("ServerInfo", legacy data).
  virtual void AdminSet(const std::string& path, const Json& value) = 0;
  // The link of the newest mail of kind ("verifyEmail", "resetPassword") sent to email.
  virtual std::optional<std::string> LatestMailLink(const std::string& email, const std::string& kind) = 0;
  virtual Result<std::string> FollowLink(const std::string& link, const std::string& new_password) = 0;
};

struct HarnessFactory {
  std::string name;
  std::function<std::unique_ptr<BackendHarness>()> make;
};

inline void PrintTo(const HarnessFactory& f, std::ostream* os) { *os << f.name; }

// Defined by the test program of each backend: the harnesses the suite runs on.
std::vector<HarnessFactory> RegisteredHarnesses();

inline std::string HarnessName(const ::testing::TestParamInfo<HarnessFactory>& info) { return info.param.name; }

class Conformance : public ::testing::TestWithParam<HarnessFactory> {
 protected:
  void SetUp() override { h = GetParam().make(); }
  void TearDown() override { h.reset(); }

  // Starts an operation and pumps until its answer arrives.
  template <class T, class Start>
  Result<T> Await(Start start) {
    std::optional<Result<T>> out;
    start([&out](Result<T> r) { out = std::move(r); });
    for (int i = 0; i < 1000 && !out; ++i) h->Pump();
    if (!out) return Result<T>::Fail(ErrorCode::kTimeout, "no answer");
    return std::move(*out);
  }

  std::unique_ptr<BackendHarness> h;
};

}  // namespace lx::cloud::testing
