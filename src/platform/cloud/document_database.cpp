/*
 * Merges one JSON document into another, recursing into nested objects.
 */
#include "platform/cloud/document_database.h"

namespace lx::cloud {

void MergeInto(Json& target, const Json& patch) {
  if (!target.is_object()) target = Json::object();
  if (!patch.is_object()) return;
  for (auto it = patch.begin(); it != patch.end(); ++it) {
    const Json& v = it.value();
    // A server-time placeholder is itself an object, so it has to replace the old value whole
    // instead of merging into it.
    if (v.is_object() && !IsServerTimestamp(v) && target.contains(it.key()) && target[it.key()].is_object()) {
      MergeInto(target[it.key()], v);
    } else {
      target[it.key()] = v;
    }
  }
}

}  // namespace lx::cloud
