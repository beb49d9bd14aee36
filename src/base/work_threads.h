// Element-by-element work shared between threads. The work is cut into
// stretches, runs of kStretch consecutive elements that depend on nothing but
// the element count; each stretch writes only its own elements' results, so
// which thread runs which stretch, and how many threads there are, never
// changes a result. The threads share jobs, numbered from 0: a stretch each
// for element work, or any other piece of work cut the same way.
//
// Floating-point traps: a job runs with the traps masked and its exception
// flags are checked when it ends. A stretch that raised invalid, divide by
// zero or overflow is marked; its results must then not be used: whoever needs
// them computes them again on the main thread, in the program's order and with
// the traps on, so that the trap fires where it always did.
#pragma once

#include <cstdint>
#include <functional>

// Elements per stretch.
constexpr int32_t kStretch = 4096;

inline int32_t StretchCount(int32_t elements) { return elements <= 0 ? 0 : (elements - 1) / kStretch + 1; }

// Threads used: the CPUs this process may run on (its affinity), at most 4,
// unless set by SetWorkThreads.
int WorkThreads();

// Sets the thread count (1 to 4) for the rest of the process; 0 goes back to
// the CPU count. Tests use it to run every path with one thread and with two.
void SetWorkThreads(int threads);

// Runs work(j) for the jobs j = 0 .. count-1 with the traps masked, spread over
// the threads (each takes the next job not yet taken). With `first`, the
// calling thread runs it before it joins in the jobs, also with the traps
// masked: no trap ever fires while other threads run. Returns when all are
// done; the caller's exception masks and flags are as they were. What the work
// raised is not looked at: for work that raises nothing, or whose results
// are checked otherwise. An allocation that fails in the work or in `first`
// stops every thread from taking more and is thrown again (std::bad_alloc) on
// the calling thread once all have ended.
void ShareJobs(int32_t count, const std::function<void(int32_t)>& work,
               const std::function<void()>& first = nullptr);

// ShareJobs, keeping account of the exceptions: sets raised[j] to 1 for a job
// whose work raised a trapped exception or returned true, 0 otherwise, and
// gives whether `first` raised a trapped exception.
bool ShareJobsMarkingRaised(int32_t count, const std::function<bool(int32_t)>& work, unsigned char* raised,
                            const std::function<void()>& first = nullptr);

// Runs `side` on a thread of its own while the calling thread runs `main`, both
// with the traps masked, so that no trap fires while the two run; sets what
// each raised (a trapped exception). The caller's exception masks and flags
// are as they were afterwards. Gives false, having run neither, when the
// thread cannot be started. An allocation that fails in either is thrown
// again (std::bad_alloc) once both have ended. Jobs that `main` shares
// (ShareJobs) are taken by the side too once `side` is done, in place of one
// of the workers they would have woken.
bool RunBeside(const std::function<void()>& side, const std::function<void()>& main, bool& sideRaised,
               bool& mainRaised);
