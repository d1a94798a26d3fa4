/*
 * Saves and loads the main data and play records as encoded files in one folder, and keeps copies
 * of them per account. Reading goes through ReadEncoded: read the text, decode it, parse it.
 * SavePair turns a readable current file into the backup, writes the encoded file, then the plain
 * copy; LoadWithBackup tries the encoded file, then the backup, and the public loaders fall back
 * to fresh data. The paths hang on the folder held by FolderSlot, so SetFolder must run before the
 * calls that are to use the new place.
 */
#include "playerdata/local_user_dt_system.h"

#include <cctype>
#include <functional>

#include "platform/base64.h"
#include "platform/fs.h"
#include "platform/json_record.h"
#include "platform/log.h"

namespace lx {

namespace {

constexpr std::string_view kTag = "LocalUserDtSystem";

// Built on first use, so it is ready even during static initialisation. Empty stands for the
// platform's data folder; Folder makes that choice on each call.
std::filesystem::path& FolderSlot() {
  static std::filesystem::path folder;
  return folder;
}

// Reads one encoded file into its record; the error says why it did not read.
template <typename T>
std::optional<T> ReadEncoded(const std::filesystem::path& path,
                             const std::function<std::optional<T>(std::string_view, std::string*)>& parse,
                             std::string& error) {
  std::optional<std::string> text = fs::ReadText(path);
  if (!text) {
    error = "cannot read " + path.string();
    return std::nullopt;
  }
  std::optional<std::string> json = LocalUserDtSystem::DecodeFileText(*text);
  if (!json) {
    error = "not Base64: " + path.string();
    return std::nullopt;
  }
  std::string why;
  std::optional<T> rec = parse(*json, &why);
  if (!rec) error = "not a saved record (" + why + "): " + path.string();
  return rec;
}

// Returns the first failure and skips the later steps. A failure at the plain copy is therefore
// reported when the encoded file is already the new one.
template <typename T>
Done SavePair(std::string_view op, const T& record, std::string_view name, std::string_view raw_name,
              const std::function<std::optional<T>(std::string_view, std::string*)>& parse) {
  const std::filesystem::path main = LocalUserDtSystem::PathOf(name);
  const std::filesystem::path backup = main.string() + std::string(LocalUserDtSystem::kBackupSuffix);
  std::string json = record.ToJson();

  // The file about to be replaced becomes the backup, but only if it still reads:
  // a damaged one must not push out the last good backup.
  if (fs::Exists(main)) {
    std::string error;
    if (ReadEncoded<T>(main, parse, error)) {
      // ReadEncoded hands back the parsed record, so the text is read again to copy the file as it
      // stands, still encoded.
      std::optional<std::string> current = fs::ReadText(main);
      Done kept = current ? fs::WriteFileAtomic(backup, *current)
                          : Done::Fail(ErrorCode::kStorageFault, "cannot read " + main.string());
      // Stopping here leaves the main file untouched, so the previous save survives when its
      // backup cannot be written.
      if (!kept.ok()) {
        LogFailed(kTag, op, "cannot keep the backup " + backup.string());
        return kept;
      }
    } else {
      // The old backup stays as it is, and the save goes on to write a new main file.
      fs::KeepAside(main, LocalUserDtSystem::kDamagedSuffix);
    }
  }
  if (Done w = fs::WriteFileAtomic(main, LocalUserDtSystem::EncodeFileText(json)); !w.ok()) {
    LogFailed(kTag, op, "cannot write " + main.string());
    return w;
  }
  if (Done w = fs::WriteFileAtomic(LocalUserDtSystem::PathOf(raw_name), json); !w.ok()) {
    LogFailed(kTag, op, "cannot write the plain copy");
    return w;
  }
  LogCompleted(kTag, op);
  return DoneOk();
}

// The file if it reads, else (after moving a damaged file aside) its backup.
template <typename T>
std::optional<T> LoadWithBackup(std::string_view op, std::string_view name,
                                const std::function<std::optional<T>(std::string_view, std::string*)>& parse) {
  const std::filesystem::path main = LocalUserDtSystem::PathOf(name);
  const std::filesystem::path backup = main.string() + std::string(LocalUserDtSystem::kBackupSuffix);
  std::string error;
  if (fs::Exists(main)) {
    if (auto rec = ReadEncoded<T>(main, parse, error)) {
      LogCompleted(kTag, op);
      return rec;
    }
    LogFailed(kTag, op, error);
    // With the damaged file out of the way, the next save finds no main file and leaves the good
    // backup alone.
    fs::KeepAside(main, LocalUserDtSystem::kDamagedSuffix);
  }
  // Also reached when the main file is missing. A load from the backup does not write the main
  // file back; the next save does.
  if (fs::Exists(backup)) {
    if (auto rec = ReadEncoded<T>(backup, parse, error)) {
      LogInfo(kTag, std::string(op) + " - Completed from the backup");
      return rec;
    }
    LogFailed(kTag, op, error);
  }
  return std::nullopt;
}

// Turns a Result into the optional-plus-text form the templates expect. The text is set on failure
// alone, and error may be null.
template <typename T>
std::optional<T> Taken(Result<T> r, std::string* error) {
  if (r.ok()) return r.take();
  if (error) *error = r.message();
  return std::nullopt;
}

// These are built during static initialisation, so saves and loads must not be called from another
// file's static initialiser.
const std::function<std::optional<Lx_UserMainDt>(std::string_view, std::string*)> kParseMain =
    [](std::string_view j, std::string* e) { return Taken(Lx_UserMainDt::ReadJson(j), e); };
const std::function<std::optional<Lx_UserRecordDt>(std::string_view, std::string*)> kParseRecord =
    [](std::string_view j, std::string* e) { return Taken(Lx_UserRecordDt::ReadJson(j), e); };

}  // namespace

std::filesystem::path LocalUserDtSystem::Folder() {
  if (FolderSlot().empty()) return fs::DataDir();
  return FolderSlot();
}

void LocalUserDtSystem::SetFolder(std::filesystem::path folder) { FolderSlot() = std::move(folder); }

// Joins strings because the path operator/ would take "/locdtm.dat" as absolute on POSIX and drop
// the folder. Folder "/data" gives "/data/locdtm.dat".
std::filesystem::path LocalUserDtSystem::PathOf(std::string_view name) {
  // The names carry their leading "/" and are appended to the folder as they stand.
  return std::filesystem::path(Folder().string() + std::string(name));
}

std::string LocalUserDtSystem::EncodeFileText(std::string_view json) { return Base64Encode(json); }

std::optional<std::string> LocalUserDtSystem::DecodeFileText(std::string_view text) { return Base64Decode(text); }

Done LocalUserDtSystem::SaveLocalUserMainDt(const Lx_UserMainDt& udt) {
  return SavePair<Lx_UserMainDt>("SaveLocalUserMainDt", udt, kMainFile, kRawMainFile, kParseMain);
}

Done LocalUserDtSystem::SaveLocalUserRecordDt(const Lx_UserRecordDt& udt) {
  return SavePair<Lx_UserRecordDt>("SaveLocalUserRecordDt", udt, kRecordFile, kRawRecordFile, kParseRecord);
}

// The caller gets usable data even when neither file reads, and cannot tell that case from the
// return value; LoadMainFrom returns none instead.
Lx_UserMainDt LocalUserDtSystem::LoadLocalUserMainDt() {
  if (auto rec = LoadWithBackup<Lx_UserMainDt>("LoadLocalUserMainDt", kMainFile, kParseMain)) return *rec;
  Lx_UserMainDt placeholder;
  placeholder.InitNewUserMainData();
  return placeholder;
}

Lx_UserRecordDt LocalUserDtSystem::LoadLocalUserRecordDt() {
  if (auto rec = LoadWithBackup<Lx_UserRecordDt>("LoadLocalUserRecordDt", kRecordFile, kParseRecord)) return *rec;
  return Lx_UserRecordDt{};
}

namespace {
std::filesystem::path In(const std::filesystem::path& folder, std::string_view name) {
  return std::filesystem::path(folder.string() + std::string(name));
}

// Needs a JSON object with a string uid. A missing or wrongly typed email or anonymous keeps its
// LocalOwner default, so anonymous stays true.
std::optional<LocalOwner> ReadOwner(const std::filesystem::path& folder) {
  auto text = fs::ReadText(In(folder, LocalUserDtSystem::kOwnerFile));
  if (!text) return std::nullopt;
  auto j = json::ParseJson(*text);
  if (!j || !j->is_object() || !j->contains("uid") || !(*j)["uid"].is_string()) return std::nullopt;
  LocalOwner o;
  o.uid = (*j)["uid"].get<std::string>();
  if (j->contains("email") && (*j)["email"].is_string()) o.email = (*j)["email"].get<std::string>();
  if (j->contains("anonymous") && (*j)["anonymous"].is_boolean()) o.anonymous = (*j)["anonymous"].get<bool>();
  // KeepAccountAside uses the uid as a folder name, so one that could lead to another folder
  // counts as no owner.
  if (o.uid.empty() || o.uid.find('/') != std::string::npos || o.uid.find("..") != std::string::npos) return std::nullopt;
  return o;
}

// A uid becomes a folder name: only the forms account ids have.
bool SafeName(const std::string& uid) {
  // Narrower than the test in ReadOwner: "a.b" passes there but not here. A uid of 128 characters
  // is accepted, one of 129 is not.
  if (uid.empty() || uid.size() > 128) return false;
  // The cast is needed because isalnum is undefined for negative char values.
  for (char c : uid)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_') return false;
  return true;
}
}  // namespace

std::optional<LocalOwner> LocalUserDtSystem::LoadOwner() { return ReadOwner(Folder()); }

// The owner file is plain JSON, not Base64, with the keys ReadOwner looks for.
bool LocalUserDtSystem::SaveOwner(const LocalOwner& o) {
  json::Json j = {{"uid", o.uid}, {"email", o.email}, {"anonymous", o.anonymous}};
  if (!fs::WriteTextAtomic(PathOf(kOwnerFile), json::DumpJson(j))) {
    LogFailed(kTag, "SaveOwner", "cannot write " + PathOf(kOwnerFile).string());
    return false;
  }
  return true;
}

bool LocalUserDtSystem::KeepAccountAside(const LocalOwner& owner) {
  if (!SafeName(owner.uid)) {
    LogFailed(kTag, "KeepAccountAside", "not an account id");
    return false;
  }
  // kKeptFolder has no leading "/", so the path operator/ can be used here, unlike in PathOf.
  const std::filesystem::path dest = Folder() / kKeptFolder / owner.uid;
  bool ok = fs::MakePrivateDir(dest);
  // A file that cannot be read, such as one not yet saved, is skipped without counting as a
  // failure. A failed write clears ok, but the loop goes on and copies what it can.
  for (std::string_view name : {kMainFile, kRecordFile, kRawMainFile, kRawRecordFile}) {
    auto text = fs::ReadText(PathOf(name));
    if (text && !fs::WriteTextAtomic(In(dest, name), *text)) ok = false;
  }
  json::Json j = {{"uid", owner.uid}, {"email", owner.email}, {"anonymous", owner.anonymous}};
  // The write stands before "&& ok" so that it runs even after an earlier failure. DeviceAccounts
  // lists a kept folder by this owner file.
  ok = fs::WriteTextAtomic(In(dest, kOwnerFile), json::DumpJson(j)) && ok;
  if (ok) LogInfo(kTag, "KeepAccountAside - Completed: " + owner.uid);
  else LogFailed(kTag, "KeepAccountAside", owner.uid);
  return ok;
}

std::vector<DeviceAccount> LocalUserDtSystem::DeviceAccounts() {
  std::vector<DeviceAccount> out;
  if (auto o = LoadOwner()) out.push_back({*o, Folder(), true});
  std::error_code ec;
  const auto kept = Folder() / kKeptFolder;
  // The error_code forms report a missing or unreadable folder without throwing, which leaves the
  // list with the current owner at most.
  if (!std::filesystem::is_directory(kept, ec)) return out;
  for (const auto& e : std::filesystem::directory_iterator(kept, ec)) {
    if (!e.is_directory()) continue;
    auto o = ReadOwner(e.path());
    // The folder name must equal the uid inside it, so a renamed or foreign folder is not listed.
    if (!o || o->uid != e.path().filename().string()) continue;
    // The current owner may have a kept copy too. With current "u1" and kept "u1" and "u2", the
    // result is "u1" from the main folder, then "u2".
    if (!out.empty() && out.front().owner.uid == o->uid) continue;
    out.push_back({*o, e.path(), false});
  }
  return out;
}

// Unlike the normal load, this tries no backup and moves nothing aside; the reason for a failure
// is dropped.
std::optional<Lx_UserMainDt> LocalUserDtSystem::LoadMainFrom(const std::filesystem::path& folder) {
  std::string error;
  return ReadEncoded<Lx_UserMainDt>(In(folder, kMainFile), kParseMain, error);
}

std::optional<Lx_UserRecordDt> LocalUserDtSystem::LoadRecordsFrom(const std::filesystem::path& folder) {
  std::string error;
  return ReadEncoded<Lx_UserRecordDt>(In(folder, kRecordFile), kParseRecord, error);
}

}  // namespace lx
