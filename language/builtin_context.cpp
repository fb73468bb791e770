#include "language/builtin_context.h"

namespace language {
BUILTINCONTEXT* activeContext = nullptr;
CProgramCode* currentProgram = nullptr;
}  // namespace language

BUILTINCONTEXT::BUILTINCONTEXT() { language::activeContext = this; }

BUILTINCONTEXT::~BUILTINCONTEXT() {
  if (language::activeContext == this) {
    language::activeContext = nullptr;
    language::currentProgram = nullptr;  // it was one of this object's programs
  }
}
