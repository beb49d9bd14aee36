/*
 * Hands numbered jobs to the worker threads, one per part or per run of kStretch elements, with a
 * flag byte per job that is discarded on return.
 */
#include "truth/stretches.h"

#include <algorithm>
#include <vector>

#include "base/work_threads.h"

void ForParts(int32_t parts, const std::function<void(int32_t part)>& work) {
  // Unclamped, a negative count would convert to a huge size_t.
  std::vector<unsigned char> raised(static_cast<size_t>(parts > 0 ? parts : 0), 0);
  ShareJobsMarkingRaised(
      parts,
      [&](int32_t part) {
        work(part);
        return false;
      },
      raised.data());
}

void ForStretches(int32_t count, const std::function<void(int32_t first, int32_t last)>& work) {
  const int32_t stretches = StretchCount(count);
  std::vector<unsigned char> raised(static_cast<size_t>(stretches), 0);
  // meshkit runs without fill's traps: a flag a stretch raises changes nothing.
  ShareJobsMarkingRaised(
      stretches,
      [&](int32_t s) {
        const int32_t first = s * kStretch;
        // Cuts the last stretch at count: for count = 2 * kStretch + 5, s = 2 covers 5 elements.
        work(first, std::min(count, first + kStretch));
        return false;
      },
      raised.data());
}
