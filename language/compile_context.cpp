/*
 * Resolves the names that one program block's statements use, and says what each callee asks of
 * its arguments, for one compilation. Resolve turns a spelling into a RESOLVEDNAME by looking
 * through system variables, formals, global parameters, locals, built-ins, programs and arrays in
 * that order, and the first match wins. SlotOf, VariableOperand, CalleeOf, Arity and ArgumentAt
 * then read that record against the Compiler's tables and the block's CODELAYOUT. While statements
 * compile, NoteRead, NoteAssigned and NoteCalled keep the first maybe-unset variable and the first
 * failed callee for the warnings at the end. These checks hold only while openSerials mirrors the
 * blocks that are open.
 */
#include "language/compile_context.h"

#include <cstring>

#include "core/text.h"
#include "language/builtin_table.h"
#include "language/compiler.h"

namespace {

bool SameName(const std::string& a, const char* b) { return EqualNoCase(a, b); }

// Kind bytes of a formal-parameter list: 0 a value, 1 an output variable, 2..21 an array of kind -
// 1 dimensions (1..20), and 22 on a function whose signature byte is kind - 22.
constexpr int kFirstFunctionKind = 22;    // kind bytes from here on are functions
constexpr int kFirstFormalArrayKind = 2;  // kind bytes 2..21 are arrays of kind - 1 dimensions

NameClass FormalClass(uint8_t kind) {
  if (kind == 0) return NameClass::kFormalValue;
  if (kind == 1) return NameClass::kFormalOutput;
  if (kind < kFirstFunctionKind) return NameClass::kFormalArray;
  return NameClass::kFormalFunction;
}

// Role of argument kind k of a function signature digit (0 number, 1 output
// variable, 2 and 3 arrays of one and two dimensions).
ARGUMENTDEMAND SignatureArgument(int digit) {
  // Signature digits are argument kind + 1 (SignatureByteOf), so subtracting 1 gives the kind
  // back. Digit 0 (no argument) and digit 1 both fall to a number.
  switch (digit - 1) {
    case 1:
      return {ArgumentRole::kOutputVariable, 0, 0};
    case 2:
      return {ArgumentRole::kArray, 1, 0};
    case 3:
      return {ArgumentRole::kArray, 2, 0};
    default:
      return {};
  }
}

ARGUMENTDEMAND FormalListArgument(uint8_t kind) {
  if (kind == 1) return {ArgumentRole::kOutputVariable, 0, 0};
  // Example: kind 3 demands an array of 2 dimensions. Kind 0 and anything unmatched demand a plain
  // number.
  if (kind >= kFirstFormalArrayKind && kind < kFirstFunctionKind) return {ArgumentRole::kArray, kind - 1, 0};
  if (kind >= kFirstFunctionKind) return {ArgumentRole::kFunction, 0, kind - kFirstFunctionKind};
  return {};
}

int Power5(int k) {
  int p = 1;
  while (k-- > 0) p *= 5;
  return p;
}

// The text built-ins are codes 14..23, the first ten identifier built-ins.
bool IsTextBuiltin(int code) { return code >= 14 && code <= 23; }

}  // namespace

int FormalFunctionArity(int kind) {
  int signature = kind - kFirstFunctionKind;
  if (signature <= 0) return 0;
  if (signature < 6) return 1;
  if (signature < 31) return 2;
  return 3;
}

// Stops after count entries or at the end of the text, whichever comes first, so it may return
// fewer than count. kinds must hold at least count bytes, paired with the names by position.
std::vector<FORMALPARAMETER> FormalParametersOf(const char* list, const uint8_t* kinds, int count) {
  std::vector<FORMALPARAMETER> formals;
  const char* p = list;
  for (int j = 0; j < count && p != nullptr && *p != '\0'; ++j) {
    p = SkipBlanks(p);
    // A "loc(" entry names a function: its name ends at the first ')', '[' or '('. A plain entry's
    // name runs to the next comma.
    bool address = EqualNoCaseN(p, "loc(", 4);
    const char* start = address ? p + 4 : p;
    size_t length = std::strcspn(start, address ? ")[(" : ",");
    formals.push_back({TrimmedRight(std::string(start, length)), kinds[j]});
    // The next parameter follows the ", " behind this one.
    int depth = 0;
    // Scans from the entry's start and skips commas inside brackets. Example: "x, loc(f(a,b)), y"
    // yields x, f and y.
    const char* q = p;
    for (; *q != '\0'; ++q) {
      if (*q == '(' || *q == '[') ++depth;
      if (*q == ')' || *q == ']') --depth;
      if (*q == ',' && depth == 0) break;
    }
    p = *q == ',' ? q + 1 : q;
  }
  return formals;
}

CompileContext::CompileContext(Compiler& languageIn, PROGRAMINFO& infoIn, CProgramCode& codeIn, int programIn)
    : language(languageIn),
      info(infoIn),
      code(codeIn),
      program(programIn),
      layout{0, 0},
      emitter(languageIn, codeIn),
      parametersCode(infoIn.isParameters != 0) {}

RESOLVEDNAME CompileContext::Resolve(const std::string& name) const {
  // The lookup order decides shadowing: a formal hides a global parameter of the same name, and a
  // global parameter hides a local.
  for (int v = 0; v < kSystemVariableCount; ++v) {
    if (SameName(name, language.systemVariableNames[v]))
      return {NameClass::kSystem, v, language.systemVariableNames[v]};
  }
  for (size_t j = 0; j < formals.size(); ++j) {
    if (SameName(name, formals[j].name.c_str()))
      return {FormalClass(formals[j].kind), static_cast<int>(j), formals[j].name};
  }
  for (int g = 0; g < language.nGlobalParameters; ++g) {
    if (SameName(name, language.globalParameterNames[g].name))
      return {NameClass::kGlobal, g, language.globalParameterNames[g].name};
  }
  for (size_t l = 0; l < locals.size(); ++l) {
    if (SameName(name, locals[l].name.c_str())) return {NameClass::kLocal, static_cast<int>(l), locals[l].name};
  }
  // Only codes 14..93 are looked up, so the operators 0..13 never match a name.
  for (int c = kFirstIdentifierBuiltin; c < kBuiltinCount; ++c) {
    if (SameName(name, language.builtinNames[c])) return {NameClass::kBuiltin, c, language.builtinNames[c]};
  }
  // Only programs below layout.programCodeCount are visible to this block.
  for (int p = 0; p < layout.programCodeCount; ++p) {
    if (SameName(name, language.programs[p]->info.name))
      return {NameClass::kProgram, p, language.programs[p]->info.name};
  }
  for (int a = 0; a < language.ArrayCount(); ++a) {
    if (SameName(name, language.arrays[a].name)) return {NameClass::kArray, a, language.arrays[a].name};
  }
  return {NameClass::kUnknown, -1, name};
}

int CompileContext::SlotOf(const RESOLVEDNAME& name) const {
  switch (name.what) {
    case NameClass::kSystem:
      return name.index;
    case NameClass::kGlobal:
      // Global slots follow the system slots and all the formals.
      return kSystemSlotCount + layout.formalCount + name.index;
    case NameClass::kLocal:
      return locals[name.index].slot;
    default:
      // Any class not handled above, not only formals, is mapped as a formal index here.
      return kSystemSlotCount + name.index;  // a formal parameter
  }
}

OPERAND CompileContext::VariableOperand(const RESOLVEDNAME& name, int32_t kind) const {
  if (name.what == NameClass::kSystem) return {OPERAND::kSystem, name.index, kind, false};
  if (name.what == NameClass::kGlobal) return {OPERAND::kGlobal, name.index, kind, false};
  return {OPERAND::kSlot, SlotOf(name), kind, false};
}

// Returns the local's index in locals, not its value slot, which the emitter hands out.
int CompileContext::DeclareLocal(const std::string& name) {
  LOCALVARIABLE local;
  local.name = name;
  local.slot = emitter.NewVariable();
  locals.push_back(local);
  return static_cast<int>(locals.size()) - 1;
}

COMPILEFAULT CompileContext::NoteRead(const RESOLVEDNAME& name) {
  if (name.what == NameClass::kFormalValue || name.what == NameClass::kFormalOutput) NoteFormalUsed(name.index);
  if (name.what != NameClass::kLocal) return {};
  const LOCALVARIABLE& local = locals[name.index];
  // A local read inside its own declaring statement is a compile fault (message 2408).
  if (local.declaring) return Fault(NumberedMessage(2408, CutName(local.name).c_str()));
  // The local counts as set when some assignment happened outside every block (serial 0) or in a
  // block that is still open. For example, a local assigned only inside block 3 and read after
  // that block closes is maybe unset.
  for (int serial : local.assignedIn) {
    if (serial == 0) return {};
    for (int open : openSerials) {
      if (open == serial) return {};
    }
  }
  // Only the first maybe-unset read is kept, and it is a warning, not a fault.
  if (maybeUnsetLine < 0) {
    maybeUnsetName = local.name;
    maybeUnsetLine = line;
  }
  return {};
}

void CompileContext::NoteAssigned(const RESOLVEDNAME& name) {
  // An output formal counts as used when assigned. Value formals are read-only and are marked only
  // by NoteRead.
  if (name.what == NameClass::kFormalOutput) NoteFormalUsed(name.index);
  if (name.what != NameClass::kLocal) return;
  locals[name.index].assignedIn.push_back(openSerials.empty() ? 0 : openSerials.back());
}

void CompileContext::NoteFormalUsed(int j) {
  // Indices outside 0..kMaxFormalParameters-1 are ignored.
  if (j >= 0 && j < kMaxFormalParameters) code.parameterUsed[j] = 1;
}

CALLEE CompileContext::CalleeOf(const RESOLVEDNAME& name) const {
  switch (name.what) {
    case NameClass::kProgram:
      return {CalleeKind::kProgram, name.index, layout.ProgramCode(name.index), name.name};
    case NameClass::kFormalFunction:
      return {CalleeKind::kFormalFunction, name.index, layout.FormalCode(name.index), name.name};
    case NameClass::kArray:
      return {CalleeKind::kArray, name.index, layout.ArrayCode(name.index), name.name};
    case NameClass::kFormalArray:
      return {CalleeKind::kFormalArray, name.index, layout.FormalCode(name.index), name.name};
    // A built-in's opcode is its code. Unknown names and variables also land here.
    default:
      return {CalleeKind::kBuiltin, name.index, name.index, name.name};
  }
}

int CompileContext::Arity(const CALLEE& callee) const {
  switch (callee.kind) {
    case CalleeKind::kProgram:
      return language.programs[callee.index]->parameters.count;
    case CalleeKind::kFormalFunction:
      return FormalFunctionArity(formals[callee.index].kind);
    case CalleeKind::kArray:
      return language.arrays[callee.index].dimensionCount;
    case CalleeKind::kFormalArray:
      return formals[callee.index].kind - 1;
    case CalleeKind::kBuiltin:
      break;
  }
  // Built-ins 0..69 take their count from the table, and 70..93 from the descriptors that
  // StoreBuiltinTables copied from the same table.
  if (callee.index < kOrdinaryBuiltinCount) return language::kBuiltins[callee.index].argumentCount;
  return language.argumentDescriptors[callee.index].count;
}

ARGUMENTDEMAND CompileContext::ArgumentAt(const CALLEE& callee, int k) const {
  if (k < 0 || k >= Arity(callee)) return {};
  switch (callee.kind) {
    case CalleeKind::kProgram:
      return FormalListArgument(language.programs[callee.index]->parameters.kind[k]);
    case CalleeKind::kFormalFunction:
      // Argument k is base-5 digit k of the signature, lowest first. Example: signature 7 = 2 + 5
      // * 1 makes argument 0 an output variable and argument 1 a number.
      return SignatureArgument((formals[callee.index].kind - kFirstFunctionKind) / Power5(k) % 5);
    case CalleeKind::kBuiltin:
      break;
    default:
      // Indices of arrays and formal arrays are plain numbers.
      return {};
  }
  int builtin = callee.index;
  if (builtin < kOrdinaryBuiltinCount) return {};
  // For repeated evaluations the first two arguments are always the inline expression and the
  // variable it sets, whatever the descriptors say.
  if (language.repeatedEvaluation[builtin]) {
    if (k == 0) return {ArgumentRole::kInlineExpression, 0, 0};
    if (k == 1) return {ArgumentRole::kEvaluationVariable, 0, 0};
  }
  switch (language.argumentDescriptors[builtin].kind[k]) {
    case kArgOutputVariable:
      return {ArgumentRole::kOutputVariable, 0, 0};
    case kArgArray:
      // A special built-in's array accepts any number of dimensions, and a matrix demands two.
      return {ArgumentRole::kArray, 0, 0};
    case kArgMatrix:
      return {ArgumentRole::kArray, 2, 0};
    default:
      return {};
  }
}

int CompileContext::PassableSignature(const RESOLVEDNAME& name) const {
  switch (name.what) {
    case NameClass::kFormalFunction:
      return formals[name.index].kind - kFirstFunctionKind;
    case NameClass::kProgram: {
      const PARAMLIST& parameters = language.programs[name.index]->parameters;
      return SignatureByteOf(parameters.count, parameters.kind);
    }
    case NameClass::kBuiltin:
      // Text built-ins read string constants, loc its own mode and Return
      // ends the caller: none of them can stand behind a formal function.
      if (IsTextBuiltin(name.index) || name.index == kLocOpcode || name.index == kReturnBuiltin) return -1;
      return language.SignatureByte(name.index);
    default:
      return -1;
  }
}

int CompileContext::Dimensions(const RESOLVEDNAME& name) const {
  if (name.what == NameClass::kArray) return language.arrays[name.index].dimensionCount;
  if (name.what == NameClass::kFormalArray) return formals[name.index].kind - 1;
  return 0;
}

void CompileContext::NoteCalled(int callee) {
  // The callee is marked as called in this block's flags even when it is the block itself. The
  // rest only keeps the first failed callee, other than the block.
  if (callee >= 0 && callee < code.programFlags.GetCount()) code.programFlags.Items<uint8_t>()[callee] = 1;
  if (callee == program || failedCallee >= 0) return;
  // Diagnostic kind 2 or more marks a program whose own compilation failed.
  if (language.programs[callee]->info.diagnosticKind >= 2) {
    failedCallee = callee;
    failedCalleeLine = line;
  }
}
