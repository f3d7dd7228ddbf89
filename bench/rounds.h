// Timing helpers the round-based benchmarks share: a body's wall time and the median of rounds.
#pragma once

#include <algorithm>
#include <chrono>
#include <ratio>
#include <vector>

namespace bench {

/// The middle value of the rounds (the upper one of an even count).
inline double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

/// How long `body` took, in `Unit`s (seconds unless told).
template <typename Unit = std::ratio<1>, typename Body>
double elapsed(Body&& body) {
    const auto start = std::chrono::steady_clock::now();
    body();
    return std::chrono::duration<double, Unit>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace bench
