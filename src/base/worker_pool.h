// Threads that live for the rest of the process once started, parked on a
// condition variable between the tasks they are lent. Starting a thread costs
// far more than waking a parked one, and while a thread starts the caller
// works alone: a short piece of shared work would run on one core.
#pragma once

#include <functional>

// The workers lent for one task: how many of them are still running it.
struct WorkerLoan {
  int running = 0;
};

// Lends up to `wanted` free workers, starting new ones while fewer than four
// exist, each to run `task` once; gives how many took it. A worker that cannot
// be started is left out. `task` and `loan` must live until AwaitWorkers.
int LendWorkers(int wanted, const std::function<void()>& task, WorkerLoan& loan);

// Waits until every worker lent in `loan` has finished its task.
void AwaitWorkers(WorkerLoan& loan);
