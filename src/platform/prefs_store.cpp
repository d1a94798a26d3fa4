/*
 * Keeps typed preferences in a map in memory and mirrors them to a JSON file. The constructor
 * loads the file, getters and setters work on the map alone, and Flush writes it back when dirty_
 * is set. One mutex guards each store's map, and a separate one guards the process-wide slot that
 * Instance, UseFile and ResetInstance share. A reference from Instance dangles once either of the
 * other two has replaced or dropped the store.
 */
#include "platform/prefs_store.h"

#include "platform/fs.h"
#include "platform/json_record.h"
#include "platform/log.h"

namespace lx {

namespace {
constexpr std::string_view kTag = "PrefsStore";

// As a function-local static, the store is destroyed at normal program exit, and its destructor
// then flushes pending changes.
std::unique_ptr<PrefsStore>& Slot() {
  static std::unique_ptr<PrefsStore> store;
  return store;
}
std::mutex& SlotMutex() {
  static std::mutex mu;
  return mu;
}
}  // namespace

PrefsStore::PrefsStore(std::filesystem::path file) : file_(std::move(file)) { Load(); }

// A failed write is only logged here and the changes are lost; callers who need the outcome must
// call Flush themselves.
PrefsStore::~PrefsStore() {
  if (dirty_) Flush();
}

PrefsStore& PrefsStore::Instance() {
  std::lock_guard lock(SlotMutex());
  auto& slot = Slot();
  if (!slot) slot = std::make_unique<PrefsStore>(fs::ConfigDir() / kFileName);
  return *slot;
}

void PrefsStore::UseFile(std::filesystem::path file) {
  std::lock_guard lock(SlotMutex());
  // The old store flushes before the new one reads, in case both use the same file.
  Slot().reset();
  Slot() = std::make_unique<PrefsStore>(std::move(file));
}

void PrefsStore::ResetInstance() {
  std::lock_guard lock(SlotMutex());
  Slot().reset();
}

// Takes no lock because it runs from the constructor, before another thread can reach the object.
// Loaded entries leave dirty_ false.
void PrefsStore::Load() {
  if (!fs::Exists(file_)) return;
  std::optional<std::string> text = fs::ReadText(file_);
  std::optional<json::Json> j = text ? json::ParseJson(*text) : std::nullopt;
  if (!j || !j->is_object()) {
    LogFailed(kTag, "Load", file_.string() + ": not a JSON object");
    // Moved away so that a later Flush does not overwrite the damaged file; text that could not be
    // read takes this path too.
    fs::KeepAside(file_);
    return;
  }
  for (auto it = j->begin(); it != j->end(); ++it) {
    const json::Json& v = it.value();
    if (v.is_string()) {
      values_[it.key()] = v.get<std::string>();
    } else if (v.is_number_float()) {
      values_[it.key()] = static_cast<float>(v.get<double>());
    } else if (int32_t i = 0; v.is_number() && json::FromJson(v, i)) {
      values_[it.key()] = i;
    }
    // Anything else (null, arrays, out-of-range integers) is not a preference and is dropped.
  }
}

int32_t PrefsStore::GetInt(std::string_view key, int32_t fallback) const {
  std::lock_guard lock(mu_);
  auto it = values_.find(key);
  if (it == values_.end()) return fallback;
  // get_if gives null when the key holds another type, which leads to the fallback without any
  // conversion.
  const int32_t* v = std::get_if<int32_t>(&it->second);
  return v ? *v : fallback;
}

float PrefsStore::GetFloat(std::string_view key, float fallback) const {
  std::lock_guard lock(mu_);
  auto it = values_.find(key);
  if (it == values_.end()) return fallback;
  const float* v = std::get_if<float>(&it->second);
  return v ? *v : fallback;
}

std::string PrefsStore::GetString(std::string_view key, std::string_view fallback) const {
  std::lock_guard lock(mu_);
  auto it = values_.find(key);
  if (it == values_.end()) return std::string(fallback);
  const std::string* v = std::get_if<std::string>(&it->second);
  return v ? *v : std::string(fallback);
}

void PrefsStore::Set(std::string_view key, Value v) {
  std::lock_guard lock(mu_);
  auto it = values_.find(key);
  if (it == values_.end()) {
    values_.emplace(std::string(key), std::move(v));
  } else if (it->second == v) {
    return;
  } else {
    it->second = std::move(v);
  }
  dirty_ = true;
}

void PrefsStore::SetInt(std::string_view key, int32_t value) { Set(key, value); }
void PrefsStore::SetFloat(std::string_view key, float value) { Set(key, value); }
void PrefsStore::SetString(std::string_view key, std::string_view value) {
  Set(key, std::string(value));
}

bool PrefsStore::HasKey(std::string_view key) const {
  std::lock_guard lock(mu_);
  return values_.find(key) != values_.end();
}

void PrefsStore::DeleteKey(std::string_view key) {
  std::lock_guard lock(mu_);
  auto it = values_.find(key);
  if (it == values_.end()) return;
  values_.erase(it);
  dirty_ = true;
}

void PrefsStore::DeleteAll() {
  std::lock_guard lock(mu_);
  if (values_.empty()) return;
  values_.clear();
  dirty_ = true;
}

bool PrefsStore::Flush() {
  // Held through the file write, so no setter can slip in a change that clearing dirty_ would then
  // hide.
  std::lock_guard lock(mu_);
  if (!dirty_) return true;
  json::Json j = json::Json::object();
  for (const auto& [k, v] : values_) {
    if (const int32_t* i = std::get_if<int32_t>(&v)) {
      j[k] = *i;
    } else if (const float* f = std::get_if<float>(&v)) {
      json::Json n = json::FloatValue(*f);
      // Non-finite floats have no JSON form; they are not kept.
      if (!n.is_null()) j[k] = n;
    } else {
      j[k] = std::get<std::string>(v);
    }
  }
  // On failure dirty_ stays true, so the next Flush or the destructor tries again.
  if (!fs::WriteTextAtomic(file_, json::DumpJson(j))) {
    LogFailed(kTag, "Flush", file_.string());
    return false;
  }
  dirty_ = false;
  return true;
}

}  // namespace lx
