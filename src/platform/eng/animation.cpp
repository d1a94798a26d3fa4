/*
 * Plays key-framed clips on a node and the nodes below it. Clips built in code or parsed from JSON
 * reach the Animator through Add, which sorts each track's keys by time because Sample searches
 * them by bisection. Play, PlayAtEnd and Update set the time of the one current clip, then all go
 * through Apply, which samples each track and writes the value to its node.
 */
#include "platform/eng/animation.h"

#include <algorithm>
#include <cmath>

#include "platform/eng/node.h"

namespace lx {

glm::vec4 AnimTrack::Sample(float t) const {
  if (keys.empty()) return glm::vec4(0);
  if (t <= keys.front().time) return keys.front().value;
  if (t >= keys.back().time) return keys.back().value;
  // The first key later than t. The two returns above rule out both ends, so it - 1 is valid. Keys
  // at 0 and 0.25 with t = 0.1 give f = 0.4, so a scale going from 0.8 to 1 reads 0.88.
  auto it = std::upper_bound(keys.begin(), keys.end(), t, [](float v, const AnimKey& k) { return v < k.time; });
  const AnimKey& b = *it;
  const AnimKey& a = *(it - 1);
  if (step || property == AnimProperty::Active || b.time <= a.time) return a.value;
  const float f = (t - a.time) / (b.time - a.time);
  return a.value + (b.value - a.value) * f;
}

namespace {
std::optional<AnimProperty> PropertyByName(const std::string& s) {
  static const std::map<std::string, AnimProperty> kNames = {
      {"position", AnimProperty::Position}, {"scale", AnimProperty::Scale}, {"rotation", AnimProperty::Rotation},
      {"alpha", AnimProperty::Alpha},       {"color", AnimProperty::Color}, {"active", AnimProperty::Active},
      {"size", AnimProperty::Size}};
  auto it = kNames.find(s);
  if (it == kNames.end()) return std::nullopt;
  return it->second;
}

// Lenient field readers that never throw: a wrong type counts as absent.
template <class T>
T Field(const nlohmann::json& j, const char* key, T fallback) {
  auto it = j.find(key);
  if (it == j.end()) return fallback;
  if constexpr (std::is_same_v<T, bool>) {
    return it->is_boolean() ? it->template get<bool>() : fallback;
  } else if constexpr (std::is_arithmetic_v<T>) {
    return it->is_number() ? it->template get<T>() : fallback;
  } else {
    return it->is_string() ? it->template get<std::string>() : fallback;
  }
}

}  // namespace

std::optional<AnimationClip> AnimationClip::FromJson(const nlohmann::json& j) {
  if (!j.is_object() || !j.contains("name") || !j["name"].is_string()) return std::nullopt;
  AnimationClip c;
  c.name = j["name"].get<std::string>();
  c.length = std::max(0.f, Field(j, "length", 0.f));
  c.loop = Field(j, "loop", false);
  if (j.contains("tracks") && j["tracks"].is_array()) {
    for (const auto& tj : j["tracks"]) {
      if (!tj.is_object()) return std::nullopt;
      auto prop = PropertyByName(Field(tj, "property", std::string()));
      // An unknown or absent property rejects the whole clip, while a wrongly typed path or step
      // only falls back to its default.
      if (!prop) return std::nullopt;
      AnimTrack t;
      t.path = Field(tj, "path", std::string());
      t.property = *prop;
      t.step = Field(tj, "step", false);
      if (tj.contains("keys") && tj["keys"].is_array()) {
        for (const auto& kj : tj["keys"]) {
          if (!kj.is_array() || kj.empty()) return std::nullopt;
          AnimKey k;
          // The time comes first, then up to four components. Absent ones stay 0 and extra ones
          // are ignored: [0.5, 2] is the value (2, 0, 0, 0) at 0.5 s.
          for (size_t i = 0; i < kj.size() && i < 5; ++i) {
            if (!kj[i].is_number()) return std::nullopt;
            const float v = kj[i].get<float>();
            // A NaN time would break the ordering that the sort relies on.
            if (!std::isfinite(v)) return std::nullopt;
            if (i == 0)
              k.time = v;
            else
              k.value[int(i - 1)] = v;
          }
          t.keys.push_back(k);
        }
      }
      std::sort(t.keys.begin(), t.keys.end(), [](const AnimKey& a, const AnimKey& b) { return a.time < b.time; });
      if (!t.keys.empty()) c.length = std::max(c.length, t.keys.back().time);
      c.tracks.push_back(std::move(t));
    }
  }
  return c;
}

void Animator::Add(AnimationClip clip) {
  for (auto& t : clip.tracks) {
    // Stable, so two keys at the same time keep the order they were added in. Between the ends of
    // a track such a pair makes a jump, and Sample takes the later one.
    std::stable_sort(t.keys.begin(), t.keys.end(), [](const AnimKey& a, const AnimKey& b) { return a.time < b.time; });
    if (!t.keys.empty()) clip.length = std::max(clip.length, t.keys.back().time);
  }
  std::string name = clip.name;
  // A clip of the same name is replaced. If it is the current one, it carries on from the same
  // time_ with the new keys.
  clips_[name] = std::move(clip);
}

bool Animator::Play(const std::string& name) {
  // An unknown name leaves the current state running untouched.
  if (!clips_.count(name)) return false;
  current_ = name;
  time_ = 0;
  playing_ = true;
  finished_ = false;
  // Applied at once, so the first pose shows without waiting for the next Update.
  Apply();
  return true;
}

bool Animator::PlayAtEnd(const std::string& name) {
  auto it = clips_.find(name);
  if (it == clips_.end()) return false;
  current_ = name;
  time_ = it->second.length;
  playing_ = false;
  finished_ = true;
  Apply();
  return true;
}

float Animator::NormalizedTime() const {
  auto it = clips_.find(current_);
  // A clip without length would divide by zero, so it reports only 0 or 1.
  if (it == clips_.end() || it->second.length <= 0) return finished_ ? 1.f : 0.f;
  return time_ / it->second.length;
}

void Animator::Update(double dt) {
  if (!playing_) return;
  auto it = clips_.find(current_);
  if (it == clips_.end()) {
    playing_ = false;
    return;
  }
  const AnimationClip& c = it->second;
  time_ += static_cast<float>(dt) * speed;
  if (time_ >= c.length) {
    if (c.loop && c.length > 0) {
      // Keeps the overshoot so loops do not drift: with length 1, 0.98 + 0.05 wraps to 0.03.
      time_ = std::fmod(time_, c.length);
    } else {
      // Clamped, and Apply still runs below, so the clip ends exactly on its last pose however
      // long the frame was. A looping clip of zero length also ends here.
      time_ = c.length;
      playing_ = false;
      finished_ = true;
    }
  }
  Apply();
}

void Animator::Apply() {
  auto it = clips_.find(current_);
  if (it == clips_.end()) return;
  for (const AnimTrack& t : it->second.tracks) {
    // Looked up on every call, so a track whose node is not found is skipped this time and can
    // work again later.
    Node* n = t.path.empty() ? &owner_ : owner_.Find(t.path);
    if (!n || t.keys.empty()) continue;
    const glm::vec4 v = t.Sample(time_);
    switch (t.property) {
      case AnimProperty::Position:
        if (n->layout)
          n->layout->anchored_position = glm::vec2(v);
        else
          n->position = glm::vec3(v);
        break;
      case AnimProperty::Scale: n->scale = glm::vec3(v); break;
      case AnimProperty::Rotation: n->SetEulerDegrees(glm::vec3(v)); break;
      case AnimProperty::Alpha: n->alpha = v.x; break;
      case AnimProperty::Color: n->color = Color::FromVec(v); break;
      case AnimProperty::Active: n->SetActive(v.x >= 0.5f); break;
      case AnimProperty::Size:
        if (n->layout)
          n->layout->size_delta = glm::vec2(v);
        else
          n->size = glm::vec2(v);
        break;
    }
  }
}

}  // namespace lx
