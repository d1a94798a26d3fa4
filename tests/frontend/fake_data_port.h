#pragma once
// A data-sync manager stand-in: real player records in memory, cloud writes held until the
// test answers them, and a count of local saves.
#include <functional>
#include <string>
#include <vector>

#include "frontend/data_port.h"
#include "playerdata/local_user_dt_system.h"
#include "test_support.h"

namespace lx::frontend::test {

struct FakeDataPort : PlayerDataPort {
  Lx_UserMainDt main;
  Lx_UserRecordDt records;
  PlayerCatalogue catalogue;
  std::string uid = "uid-1";
  bool online = true;
  int64_t now_ms = 1'700'000'000'000;
  int local_saves = 0;
  int queued_sends = 0;
  std::vector<PathUpdateMap> writes;                // every write asked for, in order
  std::vector<std::function<void(bool)>> answers;   // held write answers
  std::vector<std::string> uploads;

  FakeDataPort() {
    main.profile = Profile{};
    main.profile->username = "Tester";
    main.wallet = Wallet{};
    main.unlockState = ContentUnlockState{};
  }

  Lx_UserMainDt& MainData() override { return main; }
  Lx_UserRecordDt& RecordData() override { return records; }
  const PlayerCatalogue& Catalogue() const override { return catalogue; }
  std::string UserId() const override { return uid; }
  bool IsOnline() const override { return online; }
  int64_t NowMs() const override { return now_ms; }
  void WritePartialUserMainDataToServer(const std::string& id, PathUpdateMap updates,
                                        std::function<void(bool)> done) override {
    writes.push_back(std::move(updates));
    if (id.empty()) {
      done(false);
      return;
    }
    answers.push_back(std::move(done));
  }
  void SaveLocalData() override { ++local_saves; }
  void SyncPendingRecordsAsync(const std::string&, std::function<void(bool)> done) override {
    uploads.push_back("records");
    done(true);
  }
  void SubmitBestScoreAsync(const std::string&, const BestScoreEntry& e, std::function<void(bool)> done) override {
    uploads.push_back("best:" + std::to_string(e.song_num) + "/" + std::to_string(e.dif));
    done(true);
  }
  void SendQueuedUpdates() override { ++queued_sends; }

  // Answers the oldest held write.
  void Answer(bool ok) {
    auto fn = std::move(answers.front());
    answers.erase(answers.begin());
    fn(ok);
  }
};

// Keeps the record file of the tests out of the real data folder.
struct TempDataFolder {
  std::filesystem::path dir;
  TempDataFolder() {
    dir = std::filesystem::temp_directory_path() / ("lx_frontend_data_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    LocalUserDtSystem::SetFolder(dir);
  }
  ~TempDataFolder() {
    LocalUserDtSystem::SetFolder({});
    std::filesystem::remove_all(dir);
  }
};

}  // namespace lx::frontend::test
