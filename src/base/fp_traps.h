// Floating-point traps: invalid operation, division by zero and overflow end the
// run with M6101, M6103 or M6104; underflow, denormals and inexact results do not.
#pragma once

// Enables the three traps and installs the handler that reports them.
void InstallFloatingPointTraps();

// Disables the traps (the handler stays); used before reporting and by tests.
void DisableFloatingPointTraps();
