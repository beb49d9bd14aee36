// The main program: one run, from "a.txt" to the stop.
#pragma once

[[noreturn]] void Fill();
