#include "base/work_threads.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cfenv>
#include <condition_variable>
#include <mutex>
#include <new>

#include "base/worker_pool.h"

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

// Jobs 0 .. count-1 and the next one not yet taken.
struct Jobs {
  int32_t count;
  const std::function<void(int32_t)>& work;
  std::atomic<int32_t> next{0};
  std::atomic<bool> noMemory{false};

  // An allocation that fails stops every thread from taking more; it is raised
  // again on the calling thread once all have ended.
  void NoteNoMemory() {
    noMemory.store(true, std::memory_order_relaxed);
    next.store(count, std::memory_order_relaxed);
  }
};

// Takes jobs until none is left, traps masked (the caller has masked them).
void TakeJobs(Jobs& jobs) {
  try {
    for (int32_t j = jobs.next.fetch_add(1, std::memory_order_relaxed); j < jobs.count;
         j = jobs.next.fetch_add(1, std::memory_order_relaxed)) {
      jobs.work(j);
    }
  } catch (const std::bad_alloc&) {
    jobs.NoteNoMemory();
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

// While one lives, the calling thread's traps are masked; its masks and its
// flags, which the masked work must not leave behind, are put back at the end.
class TrapsMaskedHere {
 public:
  TrapsMaskedHere() : savedTraps_(fegetexcept()) {
    std::fegetexceptflag(&savedFlags_, FE_ALL_EXCEPT);
    fedisableexcept(FE_ALL_EXCEPT);
  }
  ~TrapsMaskedHere() {
    std::feclearexcept(FE_ALL_EXCEPT);
    std::fesetexceptflag(&savedFlags_, FE_ALL_EXCEPT);
    feenableexcept(savedTraps_);
  }
  TrapsMaskedHere(const TrapsMaskedHere&) = delete;
  TrapsMaskedHere& operator=(const TrapsMaskedHere&) = delete;

 private:
  int savedTraps_;
  std::fexcept_t savedFlags_;
};

// The side of a RunBeside, once its own work is done, takes jobs that the
// calling thread shares meanwhile. No extra worker is woken for them: a third
// thread on two cores is queued behind one of the two, and the jobs of that
// share wait for it, or run on one core.
struct Beside {
  std::mutex lock;
  std::condition_variable changed;
  Jobs* open = nullptr;  // the jobs the calling thread is sharing
  int opened = 0;        // how many shares it has opened
  bool helping = false;  // the side is taking jobs from `open`
  bool over = false;     // the calling thread's work has ended
};

// Set on the calling thread of a RunBeside while its `main` runs.
thread_local Beside* besideOfThisThread = nullptr;

// The side's part once its work is done: the jobs of every share opened until
// the calling thread's work is over (traps masked, as for any helper).
void HelpBeside(Beside& beside) {
  std::unique_lock<std::mutex> hold(beside.lock);
  int seen = 0;
  for (;;) {
    beside.changed.wait(hold,
                        [&] { return beside.over || (beside.open != nullptr && beside.opened != seen); });
    if (beside.over) return;
    seen = beside.opened;
    Jobs& jobs = *beside.open;
    beside.helping = true;
    hold.unlock();
    TakeJobs(jobs);
    hold.lock();
    beside.helping = false;
    beside.changed.notify_all();
  }
}

// Offers `jobs` to the side, which takes them once its own work is done.
void OpenToSide(Beside& beside, Jobs& jobs) {
  {
    const std::lock_guard<std::mutex> hold(beside.lock);
    beside.open = &jobs;
    ++beside.opened;
  }
  beside.changed.notify_all();
}

// Takes the offer back; returns when the side has left the jobs.
void CloseToSide(Beside& beside) {
  std::unique_lock<std::mutex> hold(beside.lock);
  beside.open = nullptr;
  beside.changed.wait(hold, [&] { return !beside.helping; });
}

// Tells the side that no more jobs will come.
void EndBeside(Beside& beside) {
  {
    const std::lock_guard<std::mutex> hold(beside.lock);
    beside.over = true;
  }
  beside.changed.notify_all();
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
  const TrapsMaskedHere masked;
  Jobs jobs{count, work};
  // Captures one reference, so that making it allocates nothing.
  const std::function<void()> help = [&jobs] {
    fedisableexcept(FE_ALL_EXCEPT);
    TakeJobs(jobs);
  };
  // Workers that are busy or cannot be started leave their share to the
  // others; the calling thread always takes part. Beside a RunBeside's side,
  // the side counts as one of the threads.
  Beside* const beside = threads > 1 ? besideOfThisThread : nullptr;
  WorkerLoan loan;
  LendWorkers(beside != nullptr ? threads - 2 : threads - 1, help, loan);
  if (beside != nullptr) OpenToSide(*beside, jobs);
  if (first) {
    try {
      first();
    } catch (const std::bad_alloc&) {
      jobs.NoteNoMemory();
    }
  }
  TakeJobs(jobs);
  if (beside != nullptr) CloseToSide(*beside);
  AwaitWorkers(loan);
  if (jobs.noMemory.load(std::memory_order_relaxed)) throw std::bad_alloc();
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
  const TrapsMaskedHere masked;
  struct Side {
    const std::function<void()>& work;
    bool raised = false;
    bool noMemory = false;
  } beside{side};
  Beside sharing;
  const std::function<void()> run = [&beside, &sharing] {
    fedisableexcept(FE_ALL_EXCEPT);
    beside.raised = RaisesNotingMemory(beside.work, beside.noMemory);
    HelpBeside(sharing);
  };
  WorkerLoan loan;
  if (LendWorkers(1, run, loan) == 0) return false;
  bool mainNoMemory = false;
  Beside* const outer = besideOfThisThread;
  besideOfThisThread = &sharing;
  mainRaised = RaisesNotingMemory(main, mainNoMemory);
  besideOfThisThread = outer;
  EndBeside(sharing);
  AwaitWorkers(loan);
  sideRaised = beside.raised;
  if (beside.noMemory || mainNoMemory) throw std::bad_alloc();
  return true;
}
