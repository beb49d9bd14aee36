#include "base/worker_pool.h"

#include <pthread.h>
#include <signal.h>

#include <array>
#include <condition_variable>
#include <mutex>
#include <new>

namespace {

// Three helpers of four threads sharing jobs, and one running work beside them.
constexpr int kMaxWorkers = 4;

struct Worker {
  std::condition_variable wake;
  // What the worker runs next, and for whom; null while it is free.
  const std::function<void()>* task = nullptr;
  WorkerLoan* loan = nullptr;
};

struct Pool {
  std::mutex lock;
  std::condition_variable finished;  // a worker has finished a task
  std::array<Worker, kMaxWorkers> workers;
  int started = 0;
};

// Never destroyed: the process may end (exit, or a trap's handler ending the
// run) while workers are parked on its mutex and condition variables. A
// forked child has none of its parent's threads; it makes the pool afresh in
// the same place, without destroying what parked threads of the parent held.
Pool& ThePool() {
  static Pool* const pool = [] {
    Pool* made = new Pool;
    pthread_atfork(nullptr, nullptr, [] { new (&ThePool()) Pool; });
    return made;
  }();
  return *pool;
}

void* Serve(void* parked) {
  Worker& worker = *static_cast<Worker*>(parked);
  Pool& pool = ThePool();
  std::unique_lock<std::mutex> hold(pool.lock);
  for (;;) {
    worker.wake.wait(hold, [&] { return worker.task != nullptr; });
    const std::function<void()>& task = *worker.task;
    hold.unlock();
    task();
    hold.lock();
    worker.task = nullptr;
    --worker.loan->running;
    pool.finished.notify_all();
  }
}

// Starts the next worker (the caller holds the pool's lock); gives false when
// the system has no thread to give. A thread made this way allocates nothing
// on the heap that a forked child would be left holding.
//
// A worker holds back the signals that end a process from outside (Ctrl-C and
// its kin) from its first instruction on, so that they are always taken by a
// thread of the program's own: a handler never runs on a worker, least of all
// on one that is still starting.
bool StartWorker(Pool& pool) {
  sigset_t outside;
  sigemptyset(&outside);
  for (const int signal : {SIGINT, SIGQUIT, SIGTERM, SIGHUP}) sigaddset(&outside, signal);
  sigset_t before;
  pthread_sigmask(SIG_BLOCK, &outside, &before);
  pthread_t thread;
  const int failed =
      pthread_create(&thread, nullptr, Serve, &pool.workers[static_cast<size_t>(pool.started)]);
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  if (failed != 0) return false;
  pthread_detach(thread);
  ++pool.started;
  return true;
}

}  // namespace

int LendWorkers(int wanted, const std::function<void()>& task, WorkerLoan& loan) {
  Pool& pool = ThePool();
  std::array<Worker*, kMaxWorkers> woken{};
  int lent = 0;
  {
    std::lock_guard<std::mutex> hold(pool.lock);
    for (int w = 0; w < kMaxWorkers && lent < wanted; ++w) {
      if (w == pool.started && !StartWorker(pool)) break;
      Worker& worker = pool.workers[static_cast<size_t>(w)];
      if (worker.task != nullptr) continue;
      worker.task = &task;
      worker.loan = &loan;
      woken[static_cast<size_t>(lent++)] = &worker;
    }
    loan.running = lent;
  }
  // Woken after the lock is let go, so that a worker need not wait for it.
  for (int w = 0; w < lent; ++w) woken[static_cast<size_t>(w)]->wake.notify_one();
  return lent;
}

void AwaitWorkers(WorkerLoan& loan) {
  Pool& pool = ThePool();
  std::unique_lock<std::mutex> hold(pool.lock);
  pool.finished.wait(hold, [&] { return loan.running == 0; });
}
