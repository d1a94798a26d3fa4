#pragma once
// The optimized-acceleration rule: notes fall along a curve that slows them near the
// far end of the lane and speeds them up towards the hit line.

namespace lx {

// f(a) for a note a lane units above the hit line, with theta the whole-group tilt.
float OptimizedAccelFall(float a, float theta);
// Shown height of a note a units above the hit line; limit is where the curve stops.
float OptimizedAccelShownHeight(float a, float theta, float limit);
// The curve limit for the player's lane angle: the fixed point f(a) = a for
// keys round(lane_angle x 10) from 400 to 470, else 16000.
float OptimizedAccelQueuePos(float lane_angle_option);

}  // namespace lx
