#include "recio/work_threads.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cfenv>
#include <system_error>
#include <thread>
#include <vector>

namespace {

constexpr int kMaxThreads = 4;
constexpr int kTrapped = FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW;

std::atomic<int> chosenThreads{0};

int CpuThreads() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return std::clamp(CPU_COUNT(&set), 1, kMaxThreads);
}

// Stretches [first, last), traps masked (the caller has masked them).
void RunPart(int32_t first, int32_t last, const std::function<bool(int32_t)>& work, unsigned char* raised) {
  for (int32_t s = first; s < last; ++s) {
    std::feclearexcept(FE_ALL_EXCEPT);
    const bool marked = work(s);
    raised[s] = marked || std::fetestexcept(kTrapped) != 0 ? 1 : 0;
  }
  std::feclearexcept(FE_ALL_EXCEPT);
}

}  // namespace

int WorkThreads() {
  const int chosen = chosenThreads.load(std::memory_order_relaxed);
  return chosen > 0 ? chosen : CpuThreads();
}

void SetWorkThreads(int threads) {
  chosenThreads.store(threads <= 0 ? 0 : std::min(threads, kMaxThreads), std::memory_order_relaxed);
}

void RunStretches(int32_t count, const std::function<bool(int32_t)>& work, unsigned char* raised) {
  if (count <= 0) return;
  const int threads = static_cast<int>(std::min<int32_t>(WorkThreads(), count));
  // The main thread's state is put back afterwards: its masks (the traps) and
  // its flags, which the masked work must not leave behind.
  std::fexcept_t savedFlags;
  std::fegetexceptflag(&savedFlags, FE_ALL_EXCEPT);
  const int savedTraps = fegetexcept();
  fedisableexcept(FE_ALL_EXCEPT);

  std::vector<std::thread> helpers;
  helpers.reserve(static_cast<size_t>(threads - 1));
  // Parts whose thread could not be started (a process short of memory or of
  // threads) run here after the main thread's own part.
  std::vector<int> leftOver;
  for (int t = 1; t < threads; ++t) {
    const int32_t first = static_cast<int32_t>(int64_t{count} * t / threads);
    const int32_t last = static_cast<int32_t>(int64_t{count} * (t + 1) / threads);
    try {
      helpers.emplace_back([first, last, &work, raised] {
        fedisableexcept(FE_ALL_EXCEPT);
        RunPart(first, last, work, raised);
      });
    } catch (const std::system_error&) {
      leftOver.push_back(t);
    }
  }
  RunPart(0, static_cast<int32_t>(count / threads), work, raised);
  for (const int t : leftOver) {
    RunPart(static_cast<int32_t>(int64_t{count} * t / threads),
            static_cast<int32_t>(int64_t{count} * (t + 1) / threads), work, raised);
  }
  for (std::thread& helper : helpers) helper.join();

  std::feclearexcept(FE_ALL_EXCEPT);
  std::fesetexceptflag(&savedFlags, FE_ALL_EXCEPT);
  feenableexcept(savedTraps);
}
