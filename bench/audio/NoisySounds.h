// The export benchmarks' sounds: noisy tones of 1 to 3 seconds, the same in every run.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace korvane::bench {

// The benchmarks' pseudo-random numbers: a linear congruential step, its upper 24 bits.
uint32_t NextRandom(uint32_t& state);

// Writes sound i of `count` into folder as sound<i>.wav through the RIFF writer: noise at +-8000,
// 16-bit stereo 44100 Hz, 1 s long for the first and 3 s for the last; returns its path.
std::string WriteNoisySound(const std::filesystem::path& folder, int i, int count);

} // namespace korvane::bench
