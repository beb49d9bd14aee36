#include "driver/fill.h"

#include "recio/run_failure.h"

void Fill() { StopRun(); }
