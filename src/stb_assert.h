#pragma once

#include <cstdlib>

// A broken invariant inside the decoder ends the run as a decoding failure: the abort kills the
// child that decodes, whose death the parent reports, and assert's message on stderr is avoided.
#define STBI_ASSERT(condition) ((condition) ? (void)0 : std::abort())
