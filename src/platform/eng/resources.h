#pragma once
// Resources addressed by path without extension under the asset roots ("Databases/SongData",
// "music/lumen_drift/lumen_drift"): texts, sprites, audio clips and templates, cached until
// released. The async calls hand back Futures that routines can co_await.
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/eng/future.h"
#include "platform/eng/mixer.h"
#include "platform/asset_path.h"
#include "platform/eng/types.h"

namespace lx {

class Node;
class Renderer;

class Resources {
 public:
  Resources(Renderer* renderer, int audio_rate, Worker& worker, MainQueue& queue);

  void SetRoots(std::vector<std::filesystem::path> roots) { roots_ = AssetRootList(std::move(roots)); }
  const std::vector<std::filesystem::path>& Roots() const { return roots_.Roots(); }
  // Folders outside the roots, reached by name: "NAME/file.ogg" is `folder`/file.ogg, the
  // file named with its extension. Players' own songs come in this way.
  void Mount(const std::string& name, std::filesystem::path folder);
  void Unmount(const std::string& name);

  std::optional<std::string> Text(const std::string& path);  // .json .txt .csv .bytes
  SpriteRef Sprite(const std::string& path);                 // .png .jpg
  // The pictures laid one over the other (LayOver) into one, at the first's size: layers that
  // never change apart are drawn in one pass. None when one of them is missing or unreadable.
  SpriteRef Layered(const std::vector<std::string>& paths);
  ClipRef Clip(const std::string& path);                     // .ogg .wav .flac
  bool Exists(const std::string& path) const;                // any of the kinds above
  // A clip's length from its file's header (nothing is decoded); none when there is no clip.
  std::optional<double> ClipSeconds(const std::string& path);
  bool TextExists(const std::string& path) const;
  bool SpriteExists(const std::string& path) const;
  bool ClipExists(const std::string& path) const;

  // Templates are built in code (we have no editor): a name and a function that makes the
  // object under a parent.
  using TemplateFn = std::function<Node&(Node& parent)>;
  void RegisterTemplate(const std::string& path, TemplateFn fn);
  bool TemplateExists(const std::string& path) const { return templates_.count(path) > 0; }
  Node* Instantiate(const std::string& path, Node& parent);

  void Release(const std::string& path);
  void ReleaseAll();

  // Background loads (decoding happens on the worker; results arrive on the main thread).
  Future<std::optional<std::string>> TextAsync(const std::string& path);
  // One decode per path: asked again while it runs, the same load is handed back (music
  // selection starts the song's while the loading screen holds; the play then finds it).
  Future<ClipRef> ClipAsync(const std::string& path);

  // Why the last load of a file that exists failed ("song.ogg is cut short: ..."); empty
  // when it loaded or was not found.
  std::string LoadError(const std::string& path) const;

 private:
  Renderer* renderer_;
  int rate_;
  Worker& worker_;
  MainQueue& queue_;
  AssetRootList roots_;
  std::map<std::string, std::filesystem::path> mounts_;
  std::optional<std::filesystem::path> Locate(const std::string& path, const std::vector<std::string_view>& exts) const;
  std::map<std::string, std::string> texts_;
  std::map<std::string, SpriteRef> sprites_;
  std::map<std::string, ClipRef> clips_;
  std::map<std::string, std::optional<double>> clip_seconds_;
  std::map<std::string, Future<ClipRef>> clip_loads_;  // decoding now
  std::map<std::string, TemplateFn> templates_;
  std::map<std::string, std::string> errors_;

  void NoteClipError(const std::string& path, const std::filesystem::path& file, const std::string& error);
};

}  // namespace lx
