// The instruction sets a vectorised kernel is compiled for. On x86-64 the
// program picks the best its processor has when it starts (AVX-512, AVX2, or
// the baseline); on other processors the kernels are compiled for the
// baseline of the target only. Never fused multiply-add: -ffp-contract=off
// holds in every version.
//
// ThreadSanitizer cannot run the start-up code that picks the version (it runs
// before the sanitizer's own start), so that build has the baseline only.
#pragma once

#if defined(__x86_64__) && !defined(FILL_ONE_KERNEL_TARGET)
#define FILL_KERNEL_TARGETS __attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")))
#else
#define FILL_KERNEL_TARGETS
#endif
