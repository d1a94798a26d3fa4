#pragma once
// Pictures the play draws for itself: glows, beams, bursts, the slide body and the guide
// hand are soft shapes made at start-up, and every skin picture the play asks for that
// cannot be found is replaced by a visible placeholder (with one log line per picture).
#include <map>
#include <string>
#include <vector>

#include "platform/eng/types.h"

namespace lx {

class Renderer;
class Resources;

enum class PlayArt { White, Glow, Beam, Burst, Ring, BarLine, SlideBody, GuideHand, Placeholder, Flash, Panel };

class PlayArtBook {
 public:
  PlayArtBook(Renderer* renderer, Resources& resources);
  SpriteRef Get(PlayArt kind);
  // A skin picture by resource path; the placeholder when it is missing.
  SpriteRef Picture(const std::string& path);
  // A picture that may be absent on purpose (per-lane variants): none when missing, no log.
  SpriteRef Optional(const std::string& path);
  // Pictures laid one over the other into one (Resources::Layered); none if one is missing.
  SpriteRef Layered(const std::vector<std::string>& paths);
  bool Exists(const std::string& path) const;
  int missing_count() const { return missing_; }

 private:
  Renderer* renderer_;
  Resources& res_;
  std::map<PlayArt, SpriteRef> made_;
  std::map<std::string, SpriteRef> pictures_;
  int missing_ = 0;
};

}  // namespace lx
