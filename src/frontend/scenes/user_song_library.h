#pragma once
// The player's own songs while the game runs: the scan of their folders (one folder per job
// on a worker, its progress readable each frame), the library it gives, the mounts that let
// the play load them, and their records. One instance, reached through Instance().
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "usersongs/user_song_records.h"
#include "usersongs/user_songs.h"

namespace lx {
class App;
class Worker;
}  // namespace lx

namespace lx::scenes {

class UserSongLibrary {
 public:
  static UserSongLibrary& Instance();

  // Scans the songs folder under `data_dir` and the extra folders (one a line). A scan
  // already running is left to finish; ask again afterwards.
  void Scan(App& app, const std::filesystem::path& data_dir, const std::string& extra_folders);
  bool scanning() const { return scanning_; }
  size_t done() const { return done_; }
  size_t total() const { return total_; }
  // Changes whenever a scan has ended, so screens know to rebuild.
  uint64_t generation() const { return generation_; }
  const std::filesystem::path& songs_folder() const { return songs_folder_; }

  const usersongs::Library& library() const { return library_; }
  usersongs::UserSongRecords& records();
  bool SaveRecords();

  // Tests and a new data folder start over.
  void Reset();

 private:
  void Finish(App& app);

  bool scanning_ = false;
  size_t done_ = 0, total_ = 0;
  uint64_t generation_ = 0;
  std::filesystem::path data_dir_, songs_folder_;
  usersongs::Library library_;
  std::shared_ptr<std::vector<usersongs::FolderScan>> found_;
  std::unique_ptr<Worker> own_worker_;
  std::vector<std::string> mounts_;
  bool records_loaded_ = false;
  usersongs::UserSongRecords records_;
};

}  // namespace lx::scenes
