#pragma once
// The menus' sounds: the menu music's intro and its seamless loop, the shutter's two
// transition sounds and the button tick, written once at build time at the mixer's rate.
#include <string>
#include <vector>

#include "artgen/sounds.h"

namespace lx::art {

bool WriteMenuSounds(const std::string& root, std::vector<SoundInfo>* info);

}  // namespace lx::art
