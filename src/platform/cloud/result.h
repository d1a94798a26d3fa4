#pragma once
// The cloud services answer with the game's one result shape.
#include "platform/result.h"

namespace lx::cloud {

namespace ErrorCode = ::lx::ErrorCode;
using ::lx::Done;
using ::lx::DoneOk;
using ::lx::Error;
using ::lx::ErrorName;
using ::lx::Result;
using ::lx::ResultKind;
using ::lx::Unit;

}  // namespace lx::cloud
