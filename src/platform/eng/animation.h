#pragma once
// Named animation states on a node: key-framed position, scale, rotation, alpha, colour and
// active flag of the node or of nodes below it. Defined in code or read from JSON.
//
//   AnimationClip pop{"pop", 0.25f};
//   pop.Track("", AnimProperty::Scale).Key(0, {0.8f, 0.8f, 1}).Key(0.25f, {1, 1, 1});
//   node.Anim().Add(pop);
//   node.Anim().Play("pop");
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/eng/types.h"

namespace lx {

class Node;

enum class AnimProperty : int32_t { Position, Scale, Rotation, Alpha, Color, Active, Size };

struct AnimKey {
  float time = 0;
  glm::vec4 value{0};
};

struct AnimTrack {
  std::string path;  // node below the animated one ("" = itself), slash separated
  AnimProperty property = AnimProperty::Position;
  bool step = false;  // hold each key instead of blending (Active always steps)
  std::vector<AnimKey> keys;
  AnimTrack& Key(float t, glm::vec4 v) {
    keys.push_back({t, v});
    return *this;
  }
  AnimTrack& Key(float t, glm::vec3 v) { return Key(t, glm::vec4(v, 0)); }
  AnimTrack& Key(float t, float v) { return Key(t, glm::vec4(v, 0, 0, 0)); }
  glm::vec4 Sample(float t) const;
};

struct AnimationClip {
  std::string name;
  float length = 0;  // seconds
  bool loop = false;
  std::vector<AnimTrack> tracks;
  AnimationClip() = default;
  AnimationClip(std::string n, float len, bool lp = false) : name(std::move(n)), length(len), loop(lp) {}
  AnimTrack& Track(std::string path, AnimProperty p) {
    tracks.push_back({std::move(path), p, false, {}});
    return tracks.back();
  }
  // {"name": "...", "length": 1.0, "loop": false, "tracks": [{"path": "", "property":
  //  "position", "step": false, "keys": [[t, x, y, z, w], ...]}]}
  static std::optional<AnimationClip> FromJson(const nlohmann::json& j);
};

class Animator {
 public:
  explicit Animator(Node& owner) : owner_(owner) {}
  void Add(AnimationClip clip);
  bool Has(const std::string& name) const { return clips_.count(name) > 0; }
  // Plays the state from its start.
  bool Play(const std::string& name);
  // Jumps to the end of the state: its last values are applied and it counts as finished.
  bool PlayAtEnd(const std::string& name);
  void Stop() { playing_ = false; }
  bool IsPlaying() const { return playing_; }
  bool Finished() const { return !current_.empty() && !playing_ && finished_; }
  const std::string& Current() const { return current_; }
  float Time() const { return time_; }
  float NormalizedTime() const;
  bool unscaled_time = false;  // run on real time (keeps going at time scale 0)
  float speed = 1.f;
  void Update(double dt);

 private:
  void Apply();
  Node& owner_;
  std::map<std::string, AnimationClip> clips_;
  std::string current_;
  float time_ = 0;
  bool playing_ = false;
  bool finished_ = false;
};

}  // namespace lx
