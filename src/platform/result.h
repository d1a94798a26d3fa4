#pragma once
// The one error shape across the game's modules: a value, "no value at that place", or a
// failure with a numeric error code and a message. Callers must never read a failure as
// "nothing stored". Exceptions stay inside the module that throws them.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace lx {

// Numeric error codes. 8 and 11..14 are the codes the sign-in screens branch on; the
// cloud services and the device's storage share them.
namespace ErrorCode {
inline constexpr int32_t kNone = 0;
inline constexpr int32_t kUnknown = 1;
inline constexpr int32_t kPermissionDenied = 2;
inline constexpr int32_t kTimeout = 3;
inline constexpr int32_t kInvalidArgument = 4;
inline constexpr int32_t kAborted = 5;            // transaction gave up or was aborted
inline constexpr int32_t kNotSignedIn = 6;
inline constexpr int32_t kUnavailable = 7;        // storage could not be reached
inline constexpr int32_t kEmailAlreadyInUse = 8;
inline constexpr int32_t kWeakPassword = 9;
inline constexpr int32_t kRequiresRecentLogin = 10;
inline constexpr int32_t kInvalidEmail = 11;
inline constexpr int32_t kWrongPassword = 12;
inline constexpr int32_t kTooManyRequests = 13;
inline constexpr int32_t kUserNotFound = 14;
inline constexpr int32_t kProviderAlreadyLinked = 15;
inline constexpr int32_t kNoSuchProvider = 16;
inline constexpr int32_t kInvalidCredential = 17;
inline constexpr int32_t kCredentialAlreadyInUse = 18;
inline constexpr int32_t kInvalidActionCode = 19;
inline constexpr int32_t kExpiredActionCode = 20;
inline constexpr int32_t kUserMismatch = 21;
inline constexpr int32_t kStorageFull = 22;       // the device's storage is full
inline constexpr int32_t kStorageFault = 23;      // the device's storage refused the write (read-only, I/O)
}  // namespace ErrorCode

// Name of an error code, for log lines and messages ("WrongPassword").
const char* ErrorName(int32_t code);

struct Error {
  int32_t code = ErrorCode::kUnknown;
  std::string message;
};

enum class ResultKind : int32_t { Ok = 0, NoValue = 1, Failed = 2 };

struct Unit {};

template <class T>
class Result {
 public:
  static Result Ok(T value) { return Result(ResultKind::Ok, std::move(value), {ErrorCode::kNone, {}}); }
  static Result NoValue() { return Result(ResultKind::NoValue, T{}, {ErrorCode::kNone, {}}); }
  static Result Fail(Error e) { return Result(ResultKind::Failed, T{}, std::move(e)); }
  static Result Fail(int32_t code, std::string message) { return Fail(Error{code, std::move(message)}); }

  ResultKind kind() const { return kind_; }
  bool ok() const { return kind_ == ResultKind::Ok; }
  bool no_value() const { return kind_ == ResultKind::NoValue; }
  bool failed() const { return kind_ == ResultKind::Failed; }
  const T& value() const { return value_; }
  T& value() { return value_; }
  T take() { return std::move(value_); }
  const Error& error() const { return error_; }
  int32_t code() const { return error_.code; }
  const std::string& message() const { return error_.message; }

  // Same failure or "no value", carried into another result type.
  template <class U>
  Result<U> Forward() const {
    return failed() ? Result<U>::Fail(error_) : Result<U>::NoValue();
  }

 private:
  Result(ResultKind k, T v, Error e) : kind_(k), value_(std::move(v)), error_(std::move(e)) {}
  ResultKind kind_;
  T value_;
  Error error_;
};

using Done = Result<Unit>;
inline Done DoneOk() { return Done::Ok(Unit{}); }

}  // namespace lx
