// Generated Unicode data (see scripts/gen_unicode_lower.py).
#pragma once
#include <cstddef>
#include <cstdint>

namespace qv::unicode {

// Code points first, first+stride, ... (count of them) lower-case to
// themselves plus delta. Sorted by first; runs do not overlap.
struct LowerRun {
  uint32_t first;
  uint16_t count;
  int32_t delta;
  uint8_t stride;
};
// A code point whose lower case is several code points (UTF-8 text).
struct LowerMulti {
  uint32_t cp;
  const char* utf8;
};

extern const LowerRun kLowerRuns[];
extern const size_t kLowerRunCount;
extern const LowerMulti kLowerMulti[];
extern const size_t kLowerMultiCount;

}  // namespace qv::unicode
