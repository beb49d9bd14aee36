// The main program: one run, from "a.txt" to the stop.
#pragma once

[[noreturn]] void Fill();

// How the run computes volumes, centroids and box membership: in passes over
// whole meshes (the default; vectorised, spread over the CPUs) or element by
// element, each operation as written on its own. Both give the same bytes and
// the same traps; tests run both and compare them.
void SetElementPasses(bool on);
