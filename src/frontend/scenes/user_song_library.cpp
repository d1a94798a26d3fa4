#include "frontend/scenes/user_song_library.h"

#include "frontend/user_song_views.h"
#include "platform/eng/app.h"
#include "platform/log.h"

namespace lx::scenes {

namespace {
constexpr const char* kTag = "UserSongLibrary";
}

UserSongLibrary& UserSongLibrary::Instance() {
  static UserSongLibrary lib;
  return lib;
}

void UserSongLibrary::Reset() {
  if (App* app = App::Current())
    for (const auto& m : mounts_) app->resources().Unmount(m);
  own_worker_.reset();
  *this = UserSongLibrary();
}

usersongs::UserSongRecords& UserSongLibrary::records() {
  if (!records_loaded_ && !data_dir_.empty()) {
    records_ = usersongs::UserSongRecords::Load(data_dir_);
    records_loaded_ = true;
  }
  return records_;
}

bool UserSongLibrary::SaveRecords() { return !data_dir_.empty() && records().Save(data_dir_); }

void UserSongLibrary::Scan(App& app, const std::filesystem::path& data_dir, const std::string& extra_folders) {
  if (scanning_) return;
  if (data_dir != data_dir_) records_loaded_ = false;
  data_dir_ = data_dir;
  const auto roots = usersongs::SongRoots(data_dir, extra_folders);
  songs_folder_ = roots.front();
  std::error_code ec;
  std::filesystem::create_directories(songs_folder_, ec);  // so the player finds where to put songs
  const auto folders = usersongs::ListSongFolders(roots);
  scanning_ = true;
  done_ = 0;
  total_ = folders.size();
  found_ = std::make_shared<std::vector<usersongs::FolderScan>>(folders.size());
  // Runs of the game wait on a worker of their own, so a long scan never holds the loading
  // of charts and music; headless runs keep the app's, which runs in step with the frames.
  Worker* worker = &app.worker();
  if (!app.backend().Deterministic()) {
    if (!own_worker_) own_worker_ = std::make_unique<ThreadWorker>();
    worker = own_worker_.get();
  }
  if (folders.empty()) {
    Finish(app);
    return;
  }
  const auto cache = usersongs::CacheRoot(data_dir);
  auto found = found_;
  for (size_t i = 0; i < folders.size(); ++i) {
    worker->Run([this, &app, found, i, folder = folders[i], cache] {
      usersongs::FolderScan s = usersongs::ScanSongFolder(folder, cache);
      app.queue().Post([this, &app, found, i, s = std::move(s)]() mutable {
        if (found != found_) return;  // a reset came in between
        (*found)[i] = std::move(s);
        if (++done_ == total_) Finish(app);
      });
    });
  }
}

void UserSongLibrary::Finish(App& app) {
  for (const auto& m : mounts_) app.resources().Unmount(m);
  mounts_.clear();
  usersongs::Library lib;
  for (auto& s : *found_) {
    if (s.song) {
      // The same folder name, title and artist in two places is one song: the first stays.
      if (const usersongs::UserSong* twin = lib.Find(s.song->key))
        s.broken = usersongs::BrokenFolder{s.song->folder, "the same song as " + twin->folder.string()};
      else
        lib.songs.push_back(std::move(*s.song));
    }
    if (s.broken) {
      LogFailed(kTag, "Scan " + s.broken->folder.string(), s.broken->reason);
      lib.broken.push_back(std::move(*s.broken));
    }
  }
  for (const auto& s : lib.songs) {
    const std::string a = frontend::UserSongMount(s.key), b = frontend::UserSongImportMount(s.key);
    app.resources().Mount(a, s.folder);
    app.resources().Mount(b, usersongs::CacheRoot(data_dir_) / s.key);
    mounts_.push_back(a);
    mounts_.push_back(b);
  }
  library_ = std::move(lib);
  found_.reset();
  scanning_ = false;
  ++generation_;
  LogCompleted(kTag, "Scan: " + std::to_string(library_.songs.size()) + " songs, " +
                         std::to_string(library_.broken.size()) + " folders skipped");
}

}  // namespace lx::scenes
