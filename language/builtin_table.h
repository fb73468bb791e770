// The 94 built-ins of the language in one table indexed by the code (codes
// and conventions in builtin_codes.h): name, arguments and the routine that
// runs them. Every other table of the Compiler that concerns built-ins is filled from
// this one.
#pragma once

#include "language/builtin_codes.h"

namespace language {
extern const BUILTININFO kBuiltins[kBuiltinCount];

// The code of "Return", which the interpreter treats itself.
extern int returnFunctionIndex;
}  // namespace language
