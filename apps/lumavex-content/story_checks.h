#pragma once
// Checks of the story content: every dialogue script parses and names only texts that exist
// in every language and pictures that exist, the dialogue text tables agree, the credits
// read, and every guide has the same pages in every language.
#include "platform/asset_path.h"
#include "catalogue/table_issues.h"

namespace lx {

TableIssues CheckStoryContent(const AssetRootList& roots);

}  // namespace lx
