/*
 * Turns resource paths into loaded texts, sprites and clips, and keeps them in caches keyed by
 * path. Locate finds the file, in a mounted folder or in the asset roots, and the loaders ask
 * their cache before calling it. They store only what loaded, so a failed load is tried again on
 * the next request. The async versions read and decode on the worker, then post the result to the
 * main queue, where the caches are updated. Templates are separate: functions registered by path
 * that Instantiate calls with a parent.
 */
#include "platform/eng/resources.h"

#include <cctype>

#include "platform/eng/audio_decode.h"
#include "platform/eng/node.h"
#include "platform/eng/renderer.h"
#include "platform/fs.h"
#include "platform/log.h"

namespace lx {

namespace {
// Locate lower-cases a mounted file's extension before comparing, so the entries here must be
// lower case with their dot.
const std::vector<std::string_view> kTextExt = {".json", ".txt", ".csv", ".bytes"};
const std::vector<std::string_view> kSpriteExt = {".png", ".jpg", ".jpeg"};
const std::vector<std::string_view> kClipExt = {".ogg", ".wav", ".flac", ".mp3"};
}  // namespace

Resources::Resources(Renderer* r, int rate, Worker& w, MainQueue& q)
    : renderer_(r), rate_(rate), worker_(w), queue_(q), roots_(AssetRootList::Default()) {}

// Mounting a name again replaces its folder. What was already cached under that name stays in use
// until it is released, and the same holds after Unmount.
void Resources::Mount(const std::string& name, std::filesystem::path folder) { mounts_[name] = std::move(folder); }
void Resources::Unmount(const std::string& name) { mounts_.erase(name); }

// With "pack" mounted, "pack/ui/a.png" looks for "ui/a.png" in that folder. The extension has to
// be part of a mounted path, as none is added; `exts` only decides whether the file is of the
// wanted kind.
std::optional<std::filesystem::path> Resources::Locate(const std::string& path,
                                                       const std::vector<std::string_view>& exts) const {
  const size_t slash = path.find('/');
  if (slash != std::string::npos) {
    auto m = mounts_.find(path.substr(0, slash));
    if (m != mounts_.end()) {
      // A mounted name never falls through to the roots, and never leaves its folder.
      const std::string rest = path.substr(slash + 1);
      if (!IsSafeResourcePath(rest)) return std::nullopt;
      const std::filesystem::path file = m->second / rest;
      // With an error code the check does not throw on a file system error; the file then counts
      // as not found.
      std::error_code ec;
      if (!std::filesystem::is_regular_file(file, ec)) return std::nullopt;
      std::string ext = file.extension().string();
      // The cast matters: tolower is undefined for negative values, which a plain char can hold
      // for non-ASCII bytes.
      for (char& ch : ext) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      for (auto e : exts)
        if (ext == e) return file;
      return std::nullopt;
    }
  }
  return roots_.Find(path, exts);
}

std::optional<std::string> Resources::Text(const std::string& path) {
  if (auto it = texts_.find(path); it != texts_.end()) return it->second;
  auto file = Locate(path, kTextExt);
  if (!file) return std::nullopt;
  auto data = fs::ReadText(*file);
  if (!data) {
    LogFailed("Resources", "Text " + path, "unreadable");
    return std::nullopt;
  }
  texts_[path] = *data;
  return data;
}

SpriteRef Resources::Sprite(const std::string& path) {
  if (auto it = sprites_.find(path); it != sprites_.end()) return it->second;
  if (!renderer_) return nullptr;
  auto file = Locate(path, kSpriteExt);
  if (!file) return nullptr;
  TextureRef tex = renderer_->LoadTexture(*file);
  if (!tex) {
    LogFailed("Resources", "Sprite " + path, "not a picture");
    return nullptr;
  }
  SpriteRef s = MakeSprite(tex, path);
  sprites_[path] = s;
  return s;
}

// Paths run from the bottom layer to the top. The result is cached under the joined names, so
// {"a", "b"} is stored as "a+b", and Release needs that key to drop it. One layer that is missing
// or unreadable makes the whole call return null.
SpriteRef Resources::Layered(const std::vector<std::string>& paths) {
  if (paths.empty() || !renderer_) return nullptr;
  std::string key;
  for (const std::string& p : paths) key += (key.empty() ? "" : "+") + p;
  if (auto it = sprites_.find(key); it != sprites_.end()) return it->second;
  std::optional<Bitmap> all;
  for (const std::string& p : paths) {
    auto file = Locate(p, kSpriteExt);
    std::optional<Bitmap> b = file ? renderer_->LoadBitmap(*file) : std::nullopt;
    if (!b || b->Empty()) return nullptr;
    // The first picture becomes the base and sets the final size; later ones are stretched over
    // it.
    all = all ? LayOver(std::move(*all), *b) : std::move(b);
  }
  TextureRef tex = renderer_->CreateTexture(*all);
  if (!tex) return nullptr;
  SpriteRef s = MakeSprite(tex, key);
  sprites_[key] = s;
  return s;
}

ClipRef Resources::Clip(const std::string& path) {
  if (auto it = clips_.find(path); it != clips_.end()) return it->second;
  auto file = Locate(path, kClipExt);
  if (!file) return nullptr;
  DecodedAudio d = DecodeAudioChecked(*file, rate_);
  if (d.clip) {
    clips_[path] = d.clip;
    // A load that works clears the message left by an earlier failure.
    errors_.erase(path);
  } else {
    NoteClipError(path, *file, d.error);
  }
  return d.clip;
}

// A cached text counts as existing without a look at the disk; the two checks below work the same
// way.
bool Resources::TextExists(const std::string& p) const {
  return texts_.count(p) || Locate(p, kTextExt).has_value();
}
bool Resources::SpriteExists(const std::string& p) const {
  return sprites_.count(p) || Locate(p, kSpriteExt).has_value();
}
bool Resources::ClipExists(const std::string& p) const {
  return clips_.count(p) || Locate(p, kClipExt).has_value();
}
// A decoded clip gives its length directly; otherwise the file is probed without loading the clip.
// The answer is kept even when there is none, so later calls do not probe again.
std::optional<double> Resources::ClipSeconds(const std::string& path) {
  if (auto it = clips_.find(path); it != clips_.end() && it->second)
    return it->second->Length();
  if (auto it = clip_seconds_.find(path); it != clip_seconds_.end()) return it->second;
  auto file = Locate(path, kClipExt);
  std::optional<double> s = file ? ProbeAudioSeconds(*file) : std::nullopt;
  clip_seconds_[path] = s;
  return s;
}

bool Resources::Exists(const std::string& p) const {
  return TextExists(p) || SpriteExists(p) || ClipExists(p) || TemplateExists(p);
}

void Resources::RegisterTemplate(const std::string& path, TemplateFn fn) { templates_[path] = std::move(fn); }

Node* Resources::Instantiate(const std::string& path, Node& parent) {
  auto it = templates_.find(path);
  if (it == templates_.end()) return nullptr;
  // The function returns a reference, so null can only mean that no template has this path.
  return &it->second(parent);
}

// The message starts with the file's name, without its folder. A path with no file does not get
// here, so LoadError stays empty for it.
void Resources::NoteClipError(const std::string& path, const std::filesystem::path& file, const std::string& error) {
  errors_[path] = file.filename().string() + " " + error;
  LogFailed("Resources", "Clip " + path, errors_[path]);
}

std::string Resources::LoadError(const std::string& path) const {
  if (auto it = errors_.find(path); it != errors_.end()) return it->second;
  return {};
}

// Only the three content caches are cleared. Load errors, probed lengths, mounts and templates
// stay.
void Resources::Release(const std::string& path) {
  texts_.erase(path);
  sprites_.erase(path);
  clips_.erase(path);
}

void Resources::ReleaseAll() {
  texts_.clear();
  sprites_.clear();
  clips_.clear();
}

Future<std::optional<std::string>> Resources::TextAsync(const std::string& path) {
  Promise<std::optional<std::string>> p;
  if (auto it = texts_.find(path); it != texts_.end()) {
    p.Set(it->second);
    return p.GetFuture();
  }
  // Located before the job starts, so the worker does not touch the mount table. The jobs hold
  // `this`, so the object must outlive them and their posted results.
  auto file = Locate(path, kTextExt);
  worker_.Run([this, p, path, file] {
    std::optional<std::string> data = file ? fs::ReadText(*file) : std::nullopt;
    queue_.Post([this, p, path, data] {
      // Two requests made before the first finishes both read the file; the later result replaces
      // the earlier one in the cache.
      if (data) texts_[path] = *data;
      p.Set(data);
    });
  });
  return p.GetFuture();
}

Future<ClipRef> Resources::ClipAsync(const std::string& path) {
  Promise<ClipRef> p;
  if (auto it = clips_.find(path); it != clips_.end()) {
    p.Set(it->second);
    return p.GetFuture();
  }
  // A clip already being decoded is not decoded twice: later callers share the pending future.
  if (auto it = clip_loads_.find(path); it != clip_loads_.end()) return it->second;
  auto file = Locate(path, kClipExt);
  const int rate = rate_;
  // Entered before the job is handed over, so the erase in the posted result has an entry to
  // remove.
  clip_loads_[path] = p.GetFuture();
  worker_.Run([this, p, path, file, rate] {
    // Progress reaches the main thread through the queue like the result does.
    auto report = [this, p](float f) { queue_.Post([p, f] { p.SetProgress(f); }); };
    // Without a file the decoded result is empty, so the future still completes, with a null clip
    // and no error noted.
    DecodedAudio d = file ? DecodeAudioChecked(*file, rate, report) : DecodedAudio{};
    queue_.Post([this, p, path, file, d] {
      // Removed on failure too, so the next request starts a new load instead of getting the
      // finished future.
      clip_loads_.erase(path);
      if (d.clip) {
        clips_[path] = d.clip;
        errors_.erase(path);
      } else if (file) {
        NoteClipError(path, *file, d.error);
      }
      p.Set(d.clip);
    });
  });
  return p.GetFuture();
}

}  // namespace lx
