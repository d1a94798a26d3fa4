/*
 * Reads and writes raw JSON text at realtime paths, and turns the ServerInfo record into a typed
 * value. Reads keep a value, an absent value and a failure apart, while writes shrink to true or
 * false. The callbacks run without a null test, so each caller must pass a non-empty one.
 */
#include "online/cloud_reads.h"

#include "platform/log.h"

namespace lx::online {

using cloud::Result;
namespace ErrorCode = cloud::ErrorCode;

void CloudReads::GetJson(const std::string& path, std::function<void(Result<std::string>)> done) {
  c_.ReadRaw(path, [path, done](Result<std::string> r) {
    if (r.ok()) LogInfo(kSyncTag, "GetJsonAsync - Completed: Get json from path " + path);
    else if (r.no_value()) LogInfo(kSyncTag, "GetJsonAsync - No Data in path " + path);
    else LogFailed(kSyncTag, "GetJsonAsync", path + " | " + r.message());
    done(std::move(r));
  });
}

void CloudReads::SetJson(const std::string& path, const std::string& json, std::function<void(bool)> done) {
  // Refusals answer at once, before SetJson returns, so callers must be ready for done to run
  // inside the call.
  if (!c_.backend() || c_.SendingStopped()) {
    LogFailed(kSyncTag, "SetJsonAsync",
              path + " | " + (c_.backend() ? "signed in on another device" : "the cloud is not set up"));
    done(false);
    return;
  }
  c_.backend()->Realtime().SetRaw(path, json, c_.Deadline<cloud::Unit>([path, done](cloud::Done r) {
    if (r.ok()) LogInfo(kSyncTag, "SetJsonAsync - Completed: Set json to path " + path);
    else LogFailed(kSyncTag, "SetJsonAsync", path + " | " + r.message());
    done(r.ok());
  }));
}

void CloudReads::GetServerInfo(std::function<void(Result<Lx_ServerInfo>)> done) {
  using R = Result<Lx_ServerInfo>;
  c_.ReadRaw("ServerInfo", [done](Result<std::string> r) {
    if (r.no_value()) {
      LogInfo(kSyncTag, "GetServerInfo - No ServerInfo Data Found");
      done(R::NoValue());
      return;
    }
    // The error is wrapped anew because the text result and the record result are different types.
    if (r.failed()) {
      LogInfo(kSyncTag, "GetServerInfo - Error occured: " + r.message());
      done(R::Fail(r.error()));
      return;
    }
    // Text that is present but yields no record becomes a failure, so callers can tell it from a
    // missing record.
    auto info = Lx_ServerInfo::FromJson(r.value());
    if (!info) {
      LogInfo(kSyncTag, "GetServerInfo - Error occured: the record is not a JSON object");
      done(R::Fail(ErrorCode::kInvalidArgument, "ServerInfo is not a JSON object"));
      return;
    }
    done(R::Ok(std::move(*info)));
  });
}

}  // namespace lx::online
