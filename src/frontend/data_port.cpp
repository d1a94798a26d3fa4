/*
 * Folds one set of path updates into another, first making the target an empty object if it is not
 * one.
 */
#include "frontend/data_port.h"

namespace lx::frontend {

void MergeUpdates(PathUpdateMap& into, const PathUpdateMap& more) {
  if (!into.is_object()) into = PathUpdateMap::object();
  if (!more.is_object()) return;
  for (auto it = more.begin(); it != more.end(); ++it) into[it.key()] = it.value();
}

}  // namespace lx::frontend
