#pragma once
// Who may read and write what. Checked by the backend for every call; the
// admin tool's connection is the only one that bypasses them.
#include <optional>
#include <string>

#include "platform/cloud/json_value.h"
#include "platform/cloud/local/tree_codec.h"

namespace lx::cloud::local {

struct AccessRules {
  // uid is empty when nobody is signed in.
  static bool CanReadTree(const Keys& path, const std::string& uid);
  // old_value / new_value: canonical values at path before and after the write.
  static bool CanWriteTree(const Keys& path, const std::string& uid, const std::optional<Json>& old_value,
                           const std::optional<Json>& new_value);
  static bool CanReadDoc(const Keys& path, const std::string& uid);
  static bool CanWriteDoc(const Keys& path, const std::string& uid);
};

}  // namespace lx::cloud::local
