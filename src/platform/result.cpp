/*
 * Maps numeric error codes to fixed names through a single switch. The result is a string literal,
 * so it is never null, needs no freeing and stays valid for the whole run. A new code needs its
 * own case here, or it is reported under the default name.
 */
#include "platform/result.h"

namespace lx {

const char* ErrorName(int32_t code) {
  switch (code) {
    case ErrorCode::kNone: return "None";
    // Named differently from the default below, so a log line tells a general failure with code 1
    // from a number that has no case, such as 99.
    case ErrorCode::kUnknown: return "Failure";
    case ErrorCode::kPermissionDenied: return "PermissionDenied";
    case ErrorCode::kTimeout: return "Timeout";
    case ErrorCode::kInvalidArgument: return "InvalidArgument";
    case ErrorCode::kAborted: return "Aborted";
    case ErrorCode::kNotSignedIn: return "NotSignedIn";
    case ErrorCode::kUnavailable: return "Unavailable";
    case ErrorCode::kEmailAlreadyInUse: return "EmailAlreadyInUse";
    case ErrorCode::kWeakPassword: return "WeakPassword";
    case ErrorCode::kRequiresRecentLogin: return "RequiresRecentLogin";
    case ErrorCode::kInvalidEmail: return "InvalidEmail";
    case ErrorCode::kWrongPassword: return "WrongPassword";
    case ErrorCode::kTooManyRequests: return "TooManyRequests";
    case ErrorCode::kUserNotFound: return "UserNotFound";
    case ErrorCode::kProviderAlreadyLinked: return "ProviderAlreadyLinked";
    case ErrorCode::kNoSuchProvider: return "NoSuchProvider";
    case ErrorCode::kInvalidCredential: return "InvalidCredential";
    case ErrorCode::kCredentialAlreadyInUse: return "CredentialAlreadyInUse";
    case ErrorCode::kInvalidActionCode: return "InvalidActionCode";
    case ErrorCode::kExpiredActionCode: return "ExpiredActionCode";
    case ErrorCode::kUserMismatch: return "UserMismatch";
    case ErrorCode::kStorageFull: return "StorageFull";
    case ErrorCode::kStorageFault: return "StorageFault";
    default: return "Unknown";
  }
}

}  // namespace lx
