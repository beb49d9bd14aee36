#include "interruption.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <string_view>

#include "base/file_replacement.h"

namespace {

// The handler only reads a line built before it can run and calls write and
// _exit, which are safe in a signal handler. The lines are plain arrays, so
// that no destructor at the process's end takes them from under the handler.
struct Line {
  char text[64];
  size_t size;
};

constexpr std::string_view kPlain = "meshkit: interrupted\n";
Line plain = {"meshkit: interrupted\n", kPlain.size()};
Line named = {};
std::atomic<const Line*> line{&plain};
// Set by the first handler to run. The work threads hold Ctrl-C back, but a
// thread holds it back only while its own handler runs, so a second Ctrl-C
// can enter the handler on another thread of the program's own; that one
// waits for the first to end the process.
std::atomic_flag ending = ATOMIC_FLAG_INIT;

void OnInterrupt(int) {
  if (ending.test_and_set()) {
    for (;;) pause();
  }
  // The unit layer leaves this handler in place of its own: a file it is
  // replacing keeps its old content, with no new file left beside it.
  RemovePendingReplacement();
  const Line* text = line.load();
  [[maybe_unused]] const ssize_t written = write(2, text->text, text->size);
  _exit(kExitInterrupted);
}

sigset_t Interrupt() {
  sigset_t interrupt;
  sigemptyset(&interrupt);
  sigaddset(&interrupt, SIGINT);
  return interrupt;
}

}  // namespace

void EndOnInterrupt() {
  struct sigaction before = {};
  if (sigaction(SIGINT, nullptr, &before) != 0 || before.sa_handler == SIG_IGN) return;
  struct sigaction action = {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  // A parent may start meshkit with interrupts blocked; from here on one is
  // handled.
  const sigset_t interrupt = Interrupt();
  sigprocmask(SIG_UNBLOCK, &interrupt, nullptr);
}

void NameInterruptedCommand(std::string_view command) {
  // Built in the second array while the handler still reads the first.
  const std::string_view prefix = "meshkit: ";
  const std::string_view suffix = ": interrupted\n";
  const size_t room = sizeof named.text - prefix.size() - suffix.size();
  command = command.substr(0, std::min(command.size(), room));
  char* end = std::copy(prefix.begin(), prefix.end(), named.text);
  end = std::copy(command.begin(), command.end(), end);
  end = std::copy(suffix.begin(), suffix.end(), end);
  named.size = static_cast<size_t>(end - named.text);
  line.store(&named);
}

void HoldInterruptForPython() {
  const sigset_t interrupt = Interrupt();
  sigprocmask(SIG_BLOCK, &interrupt, nullptr);
}
