/*
 * Supplies the shared settings with their fallbacks and performs the cloud reads. ReadRaw and
 * ReadDoc each start a helper that calls itself again after a failure, with one retry fewer, until
 * a read succeeds or none are left. Each try goes through Deadline, which needs config.queue to be
 * set.
 */
#include "online/sync_context.h"

#include <chrono>

#include "online/auth_manager.h"
#include "platform/prefs_store.h"

namespace lx::online {

using cloud::Result;

int64_t SyncContext::NowMs() const {
  if (config.now_ms) return config.now_ms();
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

AuthManager* SyncContext::Auth() const { return config.auth ? config.auth : AuthManager::Instance(); }

PrefsStore& SyncContext::Prefs() const { return config.prefs ? *config.prefs : PrefsStore::Instance(); }

// With no auth manager there is nothing to compare, so the account counts as still signed in.
bool SyncContext::StillSignedInAs(const std::string& uid) const {
  AuthManager* a = Auth();
  return !a || a->GetUserID() == uid;
}

void SyncContext::ReadRaw(const std::string& path, std::function<void(Result<std::string>)> done) {
  ReadRawTry(path, config.read_retries, std::move(done));
}

// retries_left counts the tries after this one: read_retries of 2 allows three reads, each with
// its own deadline. The backend is tested again on each try.
void SyncContext::ReadRawTry(const std::string& path, int retries_left, std::function<void(Result<std::string>)> done) {
  if (!backend()) {
    done(Result<std::string>::Fail(cloud::ErrorCode::kUnavailable, "the cloud is not set up"));
    return;
  }
  backend()->Realtime().GetRaw(path, Deadline<std::string>([this, path, retries_left, done](Result<std::string> r) {
    if (r.failed() && retries_left > 0) {
      ReadRawTry(path, retries_left - 1, done);
      return;
    }
    done(std::move(r));
  }));
}

void SyncContext::ReadDoc(const std::string& path, std::function<void(Result<cloud::Json>)> done) {
  ReadDocTry(path, config.read_retries, std::move(done));
}

void SyncContext::ReadDocTry(const std::string& path, int retries_left, std::function<void(Result<cloud::Json>)> done) {
  if (!backend()) {
    done(Result<cloud::Json>::Fail(cloud::ErrorCode::kUnavailable, "the cloud is not set up"));
    return;
  }
  backend()->Documents().Get(path, Deadline<cloud::Json>([this, path, retries_left, done](Result<cloud::Json> r) {
    // A document that does not exist is no failure, so it is handed on without another try.
    if (r.failed() && retries_left > 0) {
      ReadDocTry(path, retries_left - 1, done);
      return;
    }
    done(std::move(r));
  }));
}

// Reads once, without retries. The caller cannot tell a failed read from a true offset of 0, and a
// fraction is cut off: 12.7 becomes 12.
void SyncContext::ReadServerOffset(std::function<void(int64_t)> done) {
  if (!backend()) {
    done(0);
    return;
  }
  backend()->Realtime().Get(std::string(cloud::kServerTimeOffsetPath),
                            Deadline<cloud::Json>([done](Result<cloud::Json> r) {
                              done(r.ok() && r.value().is_number() ? r.value().get<int64_t>() : 0);
                            }));
}

}  // namespace lx::online
