#pragma once
// What a picture file says about itself before it is decoded: its format and size. The
// game refuses pictures past a size bound before it allocates them (a 20000 x 20000 cover
// would take 1.6 GB), and the content check uses the same rule.
#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/result.h"

namespace lx {

struct PictureSize {
  int32_t width = 0;
  int32_t height = 0;
};

constexpr int32_t kMaxPictureSide = 8192;

// Reads the PNG header or the JPEG frame header; checks the size bound. Fails
// (kInvalidArgument) saying what is wrong with the file: "is not a PNG or JPEG picture",
// "is 20000 x 20000 pixels; at most 8192 on a side", ...
Result<PictureSize> ProbePicture(const std::filesystem::path& file);

}  // namespace lx
