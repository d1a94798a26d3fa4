#pragma once
#include "catalogue/content_check.h"
#include "catalogue/table_issues.h"

namespace lx {

// Loads every sound and picture the tables name the way the game does: sounds decoded
// whole, pictures opened with the game's size bound and decoded. A file that is there but
// would not load is a problem (missing files are the path check's).
TableIssues CheckFilesLoad(const ContentChecker& checker);

}  // namespace lx
