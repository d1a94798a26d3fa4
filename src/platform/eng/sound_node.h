#pragma once
// A node that carries a sound, so the sound can be kept across a scene change with the node
// (app.KeepAcrossScenes) and end with it (Destroy / DestroyAfter).
#include "platform/eng/mixer.h"
#include "platform/eng/node.h"

namespace lx {

class SoundNode : public Node {
 public:
  explicit SoundNode(Mixer& mixer, std::string name = {}) : Node(std::move(name)), source(mixer) {}
  AudioSource source;  // stops when the node is deleted
};

}  // namespace lx
