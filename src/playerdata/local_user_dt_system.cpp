#include "playerdata/local_user_dt_system.h"

#include <functional>

#include "platform/base64.h"
#include "platform/fs.h"
#include "platform/log.h"

namespace lx {

namespace {

constexpr std::string_view kTag = "LocalUserDtSystem";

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

template <typename T>
bool SavePair(std::string_view op, const T& record, std::string_view name, std::string_view raw_name,
              const std::function<std::optional<T>(std::string_view, std::string*)>& parse) {
  const std::filesystem::path main = LocalUserDtSystem::PathOf(name);
  const std::filesystem::path backup = main.string() + std::string(LocalUserDtSystem::kBackupSuffix);
  std::string json = record.ToJson();

  // The file about to be replaced becomes the backup, but only if it still reads:
  // a damaged one must not push out the last good backup.
  if (fs::Exists(main)) {
    std::string error;
    if (ReadEncoded<T>(main, parse, error)) {
      std::optional<std::string> current = fs::ReadText(main);
      if (!current || !fs::WriteTextAtomic(backup, *current)) {
        LogFailed(kTag, op, "cannot keep the backup " + backup.string());
        return false;
      }
    } else {
      fs::KeepAside(main, LocalUserDtSystem::kDamagedSuffix);
    }
  }
  if (!fs::WriteTextAtomic(main, LocalUserDtSystem::EncodeFileText(json))) {
    LogFailed(kTag, op, "cannot write " + main.string());
    return false;
  }
  if (!fs::WriteTextAtomic(LocalUserDtSystem::PathOf(raw_name), json)) {
    LogFailed(kTag, op, "cannot write the plain copy");
    return false;
  }
  LogCompleted(kTag, op);
  return true;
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
    fs::KeepAside(main, LocalUserDtSystem::kDamagedSuffix);
  }
  if (fs::Exists(backup)) {
    if (auto rec = ReadEncoded<T>(backup, parse, error)) {
      LogInfo(kTag, std::string(op) + " - Completed from the backup");
      return rec;
    }
    LogFailed(kTag, op, error);
  }
  return std::nullopt;
}

const std::function<std::optional<Lx_UserMainDt>(std::string_view, std::string*)> kParseMain =
    [](std::string_view j, std::string* e) { return Lx_UserMainDt::ReadJson(j, e); };
const std::function<std::optional<Lx_UserRecordDt>(std::string_view, std::string*)> kParseRecord =
    [](std::string_view j, std::string* e) { return Lx_UserRecordDt::ReadJson(j, e); };

}  // namespace

std::filesystem::path LocalUserDtSystem::Folder() {
  if (FolderSlot().empty()) return fs::DataDir();
  return FolderSlot();
}

void LocalUserDtSystem::SetFolder(std::filesystem::path folder) { FolderSlot() = std::move(folder); }

std::filesystem::path LocalUserDtSystem::PathOf(std::string_view name) {
  // The names carry their leading "/" and are appended to the folder as they stand.
  return std::filesystem::path(Folder().string() + std::string(name));
}

std::string LocalUserDtSystem::EncodeFileText(std::string_view json) { return Base64Encode(json); }

std::optional<std::string> LocalUserDtSystem::DecodeFileText(std::string_view text) { return Base64Decode(text); }

bool LocalUserDtSystem::SaveLocalUserMainDt(const Lx_UserMainDt& udt) {
  return SavePair<Lx_UserMainDt>("SaveLocalUserMainDt", udt, kMainFile, kRawMainFile, kParseMain);
}

bool LocalUserDtSystem::SaveLocalUserRecordDt(const Lx_UserRecordDt& udt) {
  return SavePair<Lx_UserRecordDt>("SaveLocalUserRecordDt", udt, kRecordFile, kRawRecordFile, kParseRecord);
}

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

}  // namespace lx
