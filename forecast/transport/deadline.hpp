// The bound on a whole call: its downloads, curl's goodbye to the server,
// the wait for the cache's lock and the writing of its reply to a reader
// that stops reading all end by one time point.
#pragma once

#include <chrono>

namespace forecast {

using Deadline = std::chrono::steady_clock::time_point;

// The bound on a whole call, in seconds.
inline constexpr int kCallSeconds = 20;

}  // namespace forecast
