#pragma once
// The one place the player's data in memory is saved to the device: both files, the main
// data or the records, always for the account they belong to. When the files are about to
// hold another account's data, the earlier account's are kept aside first.
#include <string>

#include "online/sync_context.h"

namespace lx::online {

class LocalFiles {
 public:
  explicit LocalFiles(SyncContext& c) : c_(c) {}

  void Load();
  // The failure (logged) says why a file could not be written; both are always tried.
  Done SaveBoth();
  Done SaveMain();
  Done SaveRecords();
  // The data in memory now belongs to uid: from here the files are uid's.
  void ClaimFor(const std::string& uid);

 private:
  SyncContext& c_;
};

}  // namespace lx::online
