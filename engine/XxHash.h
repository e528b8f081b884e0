// SPDX-License-Identifier: MIT
// XXH3 as the engine uses it: on x86, the library's entry points that pick the widest vector
// unit of the processor at run time (the plain ones keep to SSE2), for the same hashes. Internal
// to the engine; include it in place of <xxhash.h>.
#pragma once

// The state's layout is needed to keep it on the stack.
#define XXH_STATIC_LINKING_ONLY
#include <xxhash.h>

#if (defined(__x86_64__) || defined(__i386__)) && __has_include(<xxh_x86dispatch.h>)
// Renames XXH3_64bits, XXH3_64bits_update and their kin to their dispatching versions.
#include <xxh_x86dispatch.h>
#endif
