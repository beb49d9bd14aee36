// A file-size limit for a child that runs the program, so that its writes past
// the limit fail (EFBIG) the way they do for a user under `ulimit -f`.
#pragma once

#include <sys/resource.h>

// Ignores SIGXFSZ and sets the soft limit on the size of written files to
// `bytes`, as the program reads it; false if the limit cannot be set.
bool LimitFileSize(rlim_t bytes);
