#pragma once
// The JSON form of a read chart, as `lumavex-chart dump` prints it: header
// values, bars, notes by bit and every event list in the order the reader
// appended them.
#include <nlohmann/json.hpp>

#include "chart/chart_system.h"

namespace lx {

nlohmann::ordered_json ChartToJson(const Lx_ChartSystem& chart);

}  // namespace lx
