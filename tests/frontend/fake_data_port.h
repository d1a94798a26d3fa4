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
  int local_saves = 0;  // saves that followed an accepted change
  int queued_sends = 0;
  std::vector<PathUpdateMap> writes;                // the paths of every write, in order
  std::vector<std::function<void(cloud::Done)>> answers;  // held write answers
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
  using PlayerDataPort::WriteMainDataChange;
  void WriteMainDataChange(const std::string& id, MainDataChange change, std::function<void(cloud::Done)> done) override {
    if (id.empty()) {
      done(cloud::Done::Fail(cloud::ErrorCode::kNotSignedIn, "nobody is signed in"));
      return;
    }
    writes.push_back(change.build(main));
    answers.push_back([this, change, done](cloud::Done r) {
      if (r.ok()) {
        change.apply(main);
        ++local_saves;
      }
      done(r);
    });
    landed.push_back(change.apply);
  }
  // As the real owner: the merge, then one save of the record file (unless the test
  // makes the device refuse it).
  cloud::Done AddPlayRecord(const std::string& song_id, const std::string& level_id, const LevelRecord& updater,
                            const std::string& id, const std::optional<PendingReward>& reward) override {
    GamePlayRecordManager::AddPlayRecord(records, song_id, level_id, updater, id, now_ms / 1000, reward);
    ++record_saves;
    if (!record_save_result.ok()) return record_save_result;
    return LocalUserDtSystem::SaveLocalUserRecordDt(records);
  }
  cloud::Done SaveRecords() override {
    ++record_saves;
    if (!record_save_result.ok()) return record_save_result;
    return LocalUserDtSystem::SaveLocalUserRecordDt(records);
  }
  void SettleReward(const std::string& play_id) override {
    if (!GamePlayRecordManager::SettleReward(records, play_id)) return;
    ++record_saves;
    LocalUserDtSystem::SaveLocalUserRecordDt(records);
  }
  void ReportAchievement(const std::string& name, double percent) override { achievements.push_back({name, percent}); }
  int record_saves = 0;
  cloud::Done record_save_result = cloud::DoneOk();  // what the record file's save reports
  std::vector<std::pair<std::string, double>> achievements;
  void SyncPendingRecordsAsync(const std::string&, std::function<void(bool)> done) override {
    uploads.push_back("records");
    done(true);
  }
  void SubmitBestScoreAsync(const std::string&, const LeaderboardPlay& e, std::function<void(bool)> done) override {
    uploads.push_back("best:" + std::to_string(e.song_num) + "/" + e.difficulty);
    entries.push_back(e);
    done(true);
  }
  std::vector<LeaderboardPlay> entries;
  void SendQueuedUpdates(std::function<void(bool ok)> done = {}) override {
    ++queued_sends;
    if (done) send_answers.push_back(std::move(done));
  }
  std::vector<std::function<void(bool)>> send_answers;  // held answers of queued sends

  // Answers the oldest held write (a failure as a lost connection unless given).
  void Answer(bool ok) { Answer(ok ? cloud::DoneOk() : cloud::Done::Fail(cloud::ErrorCode::kTimeout, "no answer")); }
  void Answer(cloud::Done r) {
    auto fn = std::move(answers.front());
    answers.erase(answers.begin());
    landed.erase(landed.begin());
    fn(r);
  }
  // The oldest held write landed but its answer was lost: it fails, and the read-back
  // that follows brings memory up to what the cloud now holds.
  void AnswerLandedUnheard() {
    landed.front()(main);
    Answer(false);
  }
  std::vector<std::function<void(Lx_UserMainDt&)>> landed;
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
