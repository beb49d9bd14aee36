#include "base/fp_traps.h"

#include <cfenv>
#include <csignal>

#include "base/failure_numbers.h"
#include "base/run_failure.h"

namespace {

constexpr int kTrappedExceptions = FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW;

// A trap arrives in the middle of the faulting instruction; returning would run
// it again, so the handler ends the run itself, traps off first so that the
// closing and the report cannot trap once more.
void OnFloatingPointTrap(int, siginfo_t* info, void*) {
  DisableFloatingPointTraps();
  // Whole literals, no string built here: the handler may be left by a jump
  // (see SetRunEndHook), which would strand anything it allocated.
  int number = kTrapInvalid;
  const char* message = "floating-point error: invalid";
  switch (info->si_code) {
    case FPE_FLTDIV:
    case FPE_INTDIV:
      number = kTrapDivideByZero;
      message = "floating-point error: divide by zero";
      break;
    case FPE_FLTOVF:
      number = kTrapOverflow;
      message = "floating-point error: overflow";
      break;
    default: break;
  }
  RunTimeFailure('M', number, FailedAction::Math, "", message);
}

}  // namespace

void InstallFloatingPointTraps() {
  struct sigaction action = {};
  action.sa_sigaction = OnFloatingPointTrap;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  sigaction(SIGFPE, &action, nullptr);
  feclearexcept(FE_ALL_EXCEPT);
  feenableexcept(kTrappedExceptions);
}

void DisableFloatingPointTraps() {
  fedisableexcept(FE_ALL_EXCEPT);
  feclearexcept(FE_ALL_EXCEPT);
}
