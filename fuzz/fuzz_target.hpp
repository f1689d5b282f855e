#pragma once
// Every fuzz target defines this one entry. libFuzzer calls it with generated
// inputs; the replay driver (replay_main.cpp) with the files of the target's
// corpus and regression folders.
#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace quorvane::fuzz {

inline std::string_view as_text(const uint8_t* data, size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// A property the decoder promises; breaking it is a finding like a crash.
inline void require(bool holds) {
  if (!holds) __builtin_trap();
}

}  // namespace quorvane::fuzz
