/*
 * Puts a pseudo-terminal into line mode and forks the program onto its slave end.
 */
#include "support/terminal.h"

#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

void SetTypedLineMode(int terminal) {
  termios mode;
  tcgetattr(terminal, &mode);
  mode.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ISIG | IEXTEN);
  mode.c_lflag |= ICANON;
  mode.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON);
  mode.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  tcsetattr(terminal, TCSANOW, &mode);
}

pid_t StartProgramAtTerminal(int master, int slave, const std::string& dir, bool controlling) {
  const pid_t pid = fork();
  if (pid == 0) {
    setsid();
    // Needs the setsid above: only a session leader without a controlling terminal can take one.
    if (controlling) ioctl(slave, TIOCSCTTY, 0);
    dup2(slave, 0);
    dup2(slave, 1);
    close(master);
    close(slave);
    if (chdir(dir.c_str()) != 0) _exit(126);
    // Returns only on failure; _exit then skips the parent's inherited exit handlers.
    execl(FILL_BINARY, FILL_BINARY, static_cast<char*>(nullptr));
    _exit(127);
  }
  return pid;
}
