#include "support/file_size_limit.h"

#include <signal.h>

bool LimitFileSize(rlim_t bytes) {
  // The hard limit stays as it was: the program looks only at the soft one, and
  // a coverage build lifts the soft one again before writing its counts.
  rlimit limit = {};
  if (getrlimit(RLIMIT_FSIZE, &limit) != 0 || (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < bytes)) {
    return false;
  }
  limit.rlim_cur = bytes;
  signal(SIGXFSZ, SIG_IGN);
  return setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

#ifdef FILL_COVERAGE_BUILD
namespace {

// The counts of a coverage build are written when the child ends, by a
// destructor of priority 100 or less, which runs after every handler of
// atexit and after every destructor of a larger number: the program's own
// writing is over by then. Under the limit the counts would not fit, and the
// writer would print its own complaints on the standard error the tests
// compare byte for byte.
__attribute__((destructor(101))) void LiftTheLimitForTheCounts() {
  rlimit limit = {};
  if (getrlimit(RLIMIT_FSIZE, &limit) != 0) return;
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_FSIZE, &limit);
}

}  // namespace
#endif
