// meshkit's element loops spread over fill's worker threads. Each stretch of
// elements writes only its own results, so the results never depend on the
// number of threads.
#pragma once

#include <cstdint>
#include <functional>

// Runs work(first, last) over the elements [first, last) (from 0) of
// consecutive stretches that cover [0, count), spread across the threads.
void ForStretches(int32_t count, const std::function<void(int32_t first, int32_t last)>& work);

// Runs work(part) for part = 0 .. parts - 1, spread across the threads.
void ForParts(int32_t parts, const std::function<void(int32_t part)>& work);

// Part `part` of `parts` nearly equal consecutive parts of [0, count).
struct PartRange {
  int32_t first, last;
};

inline PartRange PartOf(int32_t count, int32_t parts, int32_t part) {
  return {static_cast<int32_t>(int64_t{count} * part / parts),
          static_cast<int32_t>(int64_t{count} * (part + 1) / parts)};
}
