#include "base/work_threads.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cfenv>
#include <new>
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

// Takes jobs until none is left, traps masked (the caller has masked them).
// An allocation that fails in a job stops every thread from taking more and is
// raised again on the calling thread once all have ended.
void TakeJobs(std::atomic<int32_t>& next, int32_t count, const std::function<void(int32_t)>& work,
              std::atomic<bool>& noMemory) {
  try {
    for (int32_t j = next.fetch_add(1, std::memory_order_relaxed); j < count;
         j = next.fetch_add(1, std::memory_order_relaxed)) {
      work(j);
    }
  } catch (const std::bad_alloc&) {
    noMemory.store(true, std::memory_order_relaxed);
    next.store(count, std::memory_order_relaxed);
  }
}

// Runs `work` with the flags cleared first; gives whether it raised a trapped
// exception or returned true.
template <typename Work>
bool Raises(const Work& work) {
  std::feclearexcept(FE_ALL_EXCEPT);
  const bool marked = work();
  return marked || std::fetestexcept(kTrapped) != 0;
}

// Raises, for work that gives nothing; an allocation that fails in it is noted
// in noMemory instead of thrown.
bool RaisesNotingMemory(const std::function<void()>& work, bool& noMemory) {
  try {
    return Raises([&] {
      work();
      return false;
    });
  } catch (const std::bad_alloc&) {
    noMemory = true;
    return false;
  }
}

}  // namespace

int WorkThreads() {
  const int chosen = chosenThreads.load(std::memory_order_relaxed);
  return chosen > 0 ? chosen : CpuThreads();
}

void SetWorkThreads(int threads) {
  chosenThreads.store(threads <= 0 ? 0 : std::min(threads, kMaxThreads), std::memory_order_relaxed);
}

void ShareJobs(int32_t count, const std::function<void(int32_t)>& work, const std::function<void()>& first) {
  if (count <= 0 && !first) return;
  const int threads = static_cast<int>(std::clamp<int32_t>(count, 1, WorkThreads()));
  // The main thread's state is put back afterwards: its masks (the traps) and
  // its flags, which the masked work must not leave behind.
  std::fexcept_t savedFlags;
  std::fegetexceptflag(&savedFlags, FE_ALL_EXCEPT);
  const int savedTraps = fegetexcept();
  fedisableexcept(FE_ALL_EXCEPT);

  std::atomic<int32_t> next{0};
  std::atomic<bool> noMemory{false};
  std::vector<std::thread> helpers;
  // A thread that cannot be started (a process short of memory or of threads)
  // leaves its share to the others; the main thread always takes part.
  try {
    helpers.reserve(static_cast<size_t>(threads - 1));
    for (int t = 1; t < threads; ++t) {
      helpers.emplace_back([&next, count, &work, &noMemory] {
        fedisableexcept(FE_ALL_EXCEPT);
        TakeJobs(next, count, work, noMemory);
      });
    }
  } catch (const std::system_error&) {
  } catch (const std::bad_alloc&) {
  }
  if (first) {
    try {
      first();
    } catch (const std::bad_alloc&) {
      noMemory.store(true, std::memory_order_relaxed);
      next.store(count, std::memory_order_relaxed);
    }
  }
  TakeJobs(next, count, work, noMemory);
  for (std::thread& helper : helpers) helper.join();

  std::feclearexcept(FE_ALL_EXCEPT);
  std::fesetexceptflag(&savedFlags, FE_ALL_EXCEPT);
  feenableexcept(savedTraps);
  if (noMemory.load(std::memory_order_relaxed)) throw std::bad_alloc();
}

bool ShareJobsMarkingRaised(int32_t count, const std::function<bool(int32_t)>& work, unsigned char* raised,
                            const std::function<void()>& first) {
  const auto marked = [&](int32_t j) { raised[j] = Raises([&] { return work(j); }) ? 1 : 0; };
  if (!first) {
    ShareJobs(count, marked);
    return false;
  }
  bool firstRaised = false;
  ShareJobs(count, marked, [&] {
    firstRaised = Raises([&] {
      first();
      return false;
    });
  });
  return firstRaised;
}

bool RunBeside(const std::function<void()>& side, const std::function<void()>& main, bool& sideRaised,
               bool& mainRaised) {
  std::fexcept_t savedFlags;
  std::fegetexceptflag(&savedFlags, FE_ALL_EXCEPT);
  const int savedTraps = fegetexcept();
  fedisableexcept(FE_ALL_EXCEPT);
  const auto restore = [&] {
    std::feclearexcept(FE_ALL_EXCEPT);
    std::fesetexceptflag(&savedFlags, FE_ALL_EXCEPT);
    feenableexcept(savedTraps);
  };

  bool sideRaisedThere = false;
  bool sideNoMemory = false;
  std::thread helper;
  try {
    helper = std::thread([&] {
      fedisableexcept(FE_ALL_EXCEPT);
      sideRaisedThere = RaisesNotingMemory(side, sideNoMemory);
    });
  } catch (const std::system_error&) {
    restore();
    return false;
  } catch (const std::bad_alloc&) {
    restore();
    return false;
  }
  bool mainNoMemory = false;
  mainRaised = RaisesNotingMemory(main, mainNoMemory);
  helper.join();
  sideRaised = sideRaisedThere;
  restore();
  if (sideNoMemory || mainNoMemory) throw std::bad_alloc();
  return true;
}
