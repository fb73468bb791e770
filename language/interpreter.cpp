/*
 * Runs compiled programs: Compiler::Run either starts a whole activation of a program or runs a
 * range of its instructions (the inline expression of a repeated built-in) in the caller's state.
 * An Activation walks the blocks and sends each instruction, by its opcode, to an ordinary
 * built-in, the assignment, a special built-in, a formal parameter's binding, a program call or an
 * array access. A program call builds a CALLFRAME of checked arguments, keeps the callee's slots
 * aside when that program is already running, and enters Run again. The CALLSTATE carries the
 * formal bindings, the evaluation level and the array element that store-flagged instructions
 * write; the first error is kept in a CProgramCode and copied up to each caller.
 */
#include "language/interpreter.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "core/allocation.h"
#include "core/programinfo.h"
#include "language/compiler.h"
#include "language/integer_conversion.h"
#include "language/memory_access.h"
#include "language/undefined_value.h"

namespace {

// Opcode 5 does not go through the table of ordinary built-ins: Execute sends it to Assign, which
// stores through its first operand.
constexpr int kAssignment = 5;                          // "Equality": the assignment operator
// HasError compares errorProgram with this value alone, so any other errorProgram, -1 included,
// counts as a recorded error.
constexpr int kNoError = -2;                            // errorProgram of a record without an error
// Parameter kind bytes as CallProgram reads them: 0 a number, 1 an output variable, 2 up to this
// value an array with kind - 1 dimensions, and from this value on a function whose signature byte
// is kind - 22.
constexpr int kFirstFunctionKind = 22;                  // kind bytes from here on are formal functions
// Built-in b has function number b + 1 and program p has p + kBuiltinCount + 1, so the two kinds
// of number never overlap: built-ins 1..94, programs from 95 on.
constexpr int kFirstProgramNumber = kBuiltinCount + 1;  // loc of program p gives p + 95
// The objectIndex field of a descriptor is uint16_t, so Loc refuses a program index above this
// value rather than truncating it.
constexpr int kMaxObjectIndex = 0xFFFF;                 // object indices are 16-bit in a descriptor

// What executing one instruction leads to.
enum Step { kNext, kReturned, kStop, kInterrupt };

bool HasError(const CProgramCode& code) { return code.errorProgram != kNoError; }

// Called once for each instruction and each block end. With a budget set, each call spends one
// step, so once stepsLeft drops below 0 every later call also returns true; without a budget only
// the interrupt flag counts, read with acquire ordering.
bool InterruptRequested(const Compiler& language) {
  RUNCONTROL& run = *language.runControl;
  if (run.stepBudget > 0 && --run.stepsLeft < 0) return true;  // the budget is spent
  return run.interruptRequest.load(std::memory_order_acquire) != 0;
}

// ---------------------------------------------------------------- error records

// The error of one record handed to another that has none yet.
void CopyError(const CProgramCode& from, CProgramCode* to) {
  // The first error wins: nothing is copied into a record that already has one, or from a record
  // that has none. errorLine is not copied; callers set it to the line of their own call
  // instruction.
  if (to == nullptr || to == &from || HasError(*to) || !HasError(from)) return;
  to->errorKind = from.errorKind;
  to->errorCode = from.errorCode;
  to->errorArray = from.errorArray;
  to->errorBuiltin = from.errorBuiltin;
  to->errorProgram = from.errorProgram;
}

// A record keeps only its first error. currentInstruction is set to -1, so the stop is not later
// taken for an interruption. A called program (program >= 0) hands the error at once to its
// caller's record.
void RecordError(CALLFRAME* frame, int instruction, int kind, int code, int arrayNumber, int builtinNumber) {
  CProgramCode& record = *frame->code;
  if (HasError(record)) return;
  record.errorKind = kind;
  record.errorCode = code;
  record.errorArray = arrayNumber;
  record.errorBuiltin = builtinNumber;
  record.errorProgram = frame->program;
  record.errorLine = record.SourceLineOf(instruction);
  record.currentInstruction = -1;
  if (frame->program >= 0) CopyError(record, frame->callerCode);
}

// ---------------------------------------------------------------- values and elements

double AddressValue(const void* address) { return static_cast<double>(reinterpret_cast<uintptr_t>(address)); }

// An element of type T at an address that may not be aligned for T.
template <typename T>
double LoadElement(const void* element) {
  // memcpy reads the bytes whatever their alignment, where dereferencing a cast pointer would need
  // T's alignment.
  T v;
  std::memcpy(&v, element, sizeof v);
  return static_cast<double>(v);
}

// Converts one element of the given element type to a double; an element type outside these cases
// gives kUndefined.
double ReadElement(int type, const void* element) {
  switch (type) {
    case kElementDouble:
      return LoadElement<double>(element);
    case kElementFloat:
      return LoadElement<float>(element);
    case kElementInt:
      return LoadElement<int32_t>(element);
    case kElementUInt:
      return LoadElement<uint32_t>(element);
    case kElementInt2:
      return LoadElement<int16_t>(element);
    case kElementUInt2:
      return LoadElement<uint16_t>(element);
    case kElementInt1:
      // One-byte types need no alignment, so they are read directly.
      return static_cast<const int8_t*>(element)[0];
    case kElementUInt1:
      return static_cast<const uint8_t*>(element)[0];
    default:
      return kUndefined;
  }
}

// The reference that a whole user array is.
ARRAYREFERENCE WholeArray(const Compiler& language, int array) {
  // The whole array: level 0, offset 0, the full first dimension as extent and every dimension
  // left to index.
  const ARRAYINFO& info = language.arrays[array];
  return {array, &info, static_cast<unsigned char*>(info.data), 0, 0, info.dimensions[0], info.dimensionCount};
}

// A binding's array as a reference.
ARRAYREFERENCE BoundArray(const Compiler& language, const BINDING& binding) {
  // Rebuilds the reference that BindFormalParameters stored in the binding, so a formal array
  // parameter indexes the caller's sub-array.
  const ARRAYINFO& info = language.arrays[binding.objectIndex];
  return {binding.objectIndex,
          &info,
          reinterpret_cast<unsigned char*>(binding.pointer),
          binding.level,
          binding.offset,
          binding.extent,
          binding.remainingDimensions};
}

// Checks a reference made of a descriptor and an address: the descriptor names
// an array, and the address is the first element of the sub-block that the
// descriptor's level and offset designate. Returns 0 or the array error code.
int CheckArrayReference(const Compiler& language, const VALUEDESCRIPTOR& descriptor, double value,
                        ARRAYREFERENCE* reference) {
  // Returns 1 for any mismatch and 2 for an array without data. Example, with a 3 x 4 array of
  // doubles and strides 4 and 1: descriptor level 1, offset 2, address data + 48 gives bytes 48,
  // element 6, 6 % 1 == 0 and 6 % 4 == 2 == offset, so it passes, with extent 4 - 2 = 2 and 1
  // remaining dimension.
  if (DescriptorKind(descriptor) != kReferenceArray || descriptor.objectIndex >= language.ArrayCount()) return 1;
  const ARRAYINFO& info = language.arrays[descriptor.objectIndex];
  if (info.data == nullptr) return 2;
  const int level = DescriptorLevel(descriptor);
  const int size = language.elementSizes[info.elementType];
  if (level >= info.dimensionCount || descriptor.offset < 0 || descriptor.offset >= info.dimensions[level]) return 1;
  uintptr_t address = 0;
  const uintptr_t data = reinterpret_cast<uintptr_t>(info.data);
  if (!AddressFromValue(value, &address) || address < data || size <= 0) return 1;
  const uintptr_t bytes = address - data;
  // The address must lie inside the array's bytes and on an element boundary.
  if (bytes >= static_cast<uintptr_t>(info.byteSize) || bytes % static_cast<uintptr_t>(size) != 0) return 1;
  const uintptr_t element = bytes / static_cast<uintptr_t>(size);
  const uintptr_t stride = static_cast<uintptr_t>(info.strides[level]);
  // The element must begin a sub-block of this level (a multiple of its stride), and its position
  // within the dimension must equal the descriptor's offset.
  if (element % stride != 0 || (element / stride) % static_cast<uintptr_t>(info.dimensions[level]) !=
                                   static_cast<uintptr_t>(descriptor.offset)) {
    return 1;
  }
  *reference = {descriptor.objectIndex,
                &info,
                reinterpret_cast<unsigned char*>(address),
                level,
                descriptor.offset,
                info.dimensions[level] - descriptor.offset,
                info.dimensionCount - level};
  return 0;
}

// True for the built-ins that may stand behind a formal function: the
// ordinary ones without string constants and the special ones that take
// their arguments as they come (not loc, not the repeated evaluations, not
// Return).
bool MayBeCalledThroughAFormal(int code) {
  // Codes 14..23 take string constants and are left out; from 24 up to the ordinary count every
  // built-in is allowed.
  if (code >= 24 && code < kOrdinaryBuiltinCount) return true;
  if (code == kLocOpcode || code == kReturnBuiltin) return false;
  // Among the special built-ins, loc, Return and the range from the first to the last repeated
  // built-in are excluded; every other code below kBuiltinCount is allowed.
  return code > kLocOpcode && code < kBuiltinCount && !(code >= kFirstRepeatedBuiltin && code <= kLastRepeatedBuiltin);
}

// ---------------------------------------------------------------- one activation

class Activation {
 public:
  // One run over the code of a frame with its call state. code_ is the frame's CProgramCode,
  // shared with every other activation of the same program.
  Activation(Compiler& language, CALLFRAME* frame, CALLSTATE* state)
      : language_(language), frame_(frame), state_(state), code_(*frame->code) {}

  int RunWhole();
  int RunRange(int first, int last);

 private:
  Step Execute(int i);
  Step Assign(int i);
  Step AfterValue(int i);
  Step Special(int i, int builtin);
  Step Repeated(int i, int builtin);
  Step Loc(int i);
  Step FormalCall(int i, int j);
  Step ArrayAccess(int i, const ARRAYREFERENCE& reference);
  Step CallProgram(int i, int program);
  Step Stop(int i, int kind, int code, int arrayNumber, int builtinNumber);
  Step BuiltinFailed(int i, int builtin);
  void RefreshOutputVariables();
  int StartBlockOfRange(int first, int last) const;

  // These read the parallel per-instruction arrays of the code record.
  int32_t Opcode(int i) const { return code_.opcodes.Items<int32_t>()[i]; }
  double& Result(int i) const { return ResultOf(code_, i); }
  int ResultSlot(int i) const { return code_.resultSlots.Items<int32_t>()[i]; }

  Compiler& language_;
  CALLFRAME* frame_;
  CALLSTATE* state_;
  CProgramCode& code_;
  // The value of the last instruction executed, or the value of Return; it becomes
  // runControl->lastResult when the run finishes.
  double lastValue_ = 0;
};

Step Activation::Stop(int i, int kind, int code, int arrayNumber, int builtinNumber) {
  RecordError(frame_, i, kind, code, arrayNumber, builtinNumber);
  return kStop;
}

// A special built-in returned 1: the user's interrupt, or an error that it
// recorded; one that it did not record is recorded without a detail.
Step Activation::BuiltinFailed(int i, int builtin) {
  // The interrupt is checked first, so a built-in that gave up because of the user's interrupt is
  // reported as an interrupt rather than as an error. This check also spends a step of the budget.
  if (InterruptRequested(language_)) return kInterrupt;
  if (!HasError(code_)) SetBuiltinError(frame_, builtin, i, 0);
  return kStop;
}

// Output variables of this activation that a call or a built-in may have set
// through their addresses are read again.
void Activation::RefreshOutputVariables() {
  // For each formal bound to a caller's variable (kReferenceAddress), the slot copy is read again
  // from that address, so later reads in this activation see what the call wrote there.
  for (int j = 0; j < state_->formalCount; ++j) {
    const BINDING& binding = state_->bindings[j];
    if (binding.kind != kReferenceAddress) continue;
    std::memcpy(&code_.values[kSystemSlotCount + j], reinterpret_cast<const void*>(binding.pointer), sizeof(double));
  }
}

// Dispatch by code range. Example with 2 formals and 3 programs counted: codes 94 and 95 are
// formals 0 and 1, 96..98 programs 0..2, and 99 on arrays 0 on.
Step Activation::Execute(int i) {
  const int c = Opcode(i);
  if (c < kOrdinaryBuiltinCount) {
    if (c == kAssignment) return Assign(i);
    Result(i) = language_.ordinaryBuiltins[c](code_.Operands(i));
    return AfterValue(i);
  }
  if (c < kBuiltinCount) return Special(i, c);
  const CODELAYOUT layout = code_.Layout();
  if (layout.IsFormal(c)) return FormalCall(i, c - kFirstIdentifierCode);
  if (layout.IsProgram(c)) return CallProgram(i, c - layout.ProgramCode(0));
  const int array = c - layout.ArrayCode(0);
  // An array code past the arrays that exist stops with array error 1, reporting the one-based
  // array number.
  if (array >= language_.ArrayCount()) return Stop(i, kArrayReferenceError, 1, array + 1, 0);
  return ArrayAccess(i, WholeArray(language_, array));
}

// The value goes to the variable of the first operand, through to the
// caller's variable when that is an output variable of this activation.
Step Activation::Assign(int i) {
  double** operands = code_.Operands(i);
  const double value = *operands[1];
  Result(i) = value;
  double* target = operands[0];
  *target = value;
  // Checks whether the target is one of this activation's formal slots. Example with 2 formals: a
  // target at formals + 8 is formal 1; if that formal is an output variable, the value is also
  // written to the caller's variable.
  const uintptr_t formals = reinterpret_cast<uintptr_t>(code_.values + kSystemSlotCount);
  const uintptr_t place = reinterpret_cast<uintptr_t>(target);
  if (place >= formals && place < formals + sizeof(double) * static_cast<uintptr_t>(state_->formalCount)) {
    const BINDING& binding = state_->bindings[(place - formals) / sizeof(double)];
    if (binding.kind == kReferenceAddress) std::memcpy(reinterpret_cast<void*>(binding.pointer), &value, sizeof value);
  }
  return AfterValue(i);
}

// An instruction marked to store goes on into the designated array element.
Step Activation::AfterValue(int i) {
  // Only an instruction with the store flag and without the target flag writes the designated
  // element; a target-flagged array access is the one that designates it.
  if (!code_.storeFlags.Items<uint8_t>()[i] || code_.targetFlags.Items<uint8_t>()[i]) return kNext;
  const int array = state_->designatedArray;
  // Array error 3: a store with no designated element, or with an array number outside the arrays.
  if (array < 0 || array >= language_.ArrayCount() || state_->designatedElement == nullptr) {
    return Stop(i, kArrayReferenceError, 3, array + 1, 0);
  }
  StoreElement(state_->designatedType, state_->designatedElement, Result(i));
  return kNext;
}

Step Activation::Special(int i, int builtin) {
  if (builtin == kLocOpcode) return Loc(i);
  if (builtin == kReturnBuiltin) {
    // Return sets lastValue_ itself and yields kReturned: RunWhole leaves its loop and finishes
    // with this value, and RunRange ends the range the same way.
    lastValue_ = *code_.Operands(i)[0];
    Result(i) = lastValue_;
    return kReturned;
  }
  if (builtin >= kFirstRepeatedBuiltin && builtin <= kLastRepeatedBuiltin) return Repeated(i, builtin);
  SpecialBuiltin routine = language_.specialBuiltins[builtin];
  if (routine == nullptr || routine(builtin, frame_, state_, i) != 0) return BuiltinFailed(i, builtin);
  // The routine may run other code, and Run sets language::currentProgram, so it is set back to
  // this activation's code.
  language::currentProgram = &code_;
  RefreshOutputVariables();
  return kNext;
}

// A repeated evaluation enters the next evaluation level of the activation.
Step Activation::Repeated(int i, int builtin) {
  // Levels start at -1 (BindFormalParameters), so at most kMaxEvaluationLevels nested repeated
  // evaluations run; deepestLevel keeps the highest level reached.
  if (state_->currentLevel >= kMaxEvaluationLevels - 1) return Stop(i, kEvaluationNestingError, 0, 0, 0);
  const int level = ++state_->currentLevel;
  if (level > state_->deepestLevel) state_->deepestLevel = level;
  SpecialBuiltin routine = language_.specialBuiltins[builtin];
  int failed = routine == nullptr ? 1 : routine(builtin, frame_, state_, i);
  // The level is restored before the result is checked, so a failing routine also leaves the level
  // as it was.
  state_->currentLevel = level - 1;
  language::currentProgram = &code_;
  if (failed != 0) return BuiltinFailed(i, builtin);
  RefreshOutputVariables();
  return kNext;
}

// loc: operand 0 says what operand 1 is (LocMode); the result is an address
// or a function number, with the descriptor of the reference.
Step Activation::Loc(int i) {
  double** operands = code_.Operands(i);
  int32_t mode = 0;
  // The mode is operand 0 rounded away from zero; index, the integer part of operand 1, is used
  // only by the modes that take a number.
  IntegerPartRoundedAway(*operands[0], &mode);
  VALUEDESCRIPTOR descriptor{};
  double result = 0;
  int32_t index = -1;
  IntegerPart(*operands[1], &index);
  switch (mode) {
    case kLocVariableMode:
      // The address of the variable's own slot, the operand pointer itself.
      result = AddressValue(operands[1]);
      descriptor.kindWord = DescriptorKindWord(kReferenceAddress, 0);
      break;
    case kLocReferenceMode:
      result = *operands[1];
      // Reference mode passes the value on together with the descriptor of the operand's slot;
      // without one the descriptor is all zeros.
      if (!OperandDescriptor(code_, i, 1, &descriptor)) descriptor = {};
      break;
    // A formal gives its binding back as a reference: an address or array pointer, built-in b as b
    // + 1, program p as p + 95, with the binding's index, level and offset in the descriptor.
    case kLocFormalMode: {
      if (index < 0 || index >= state_->formalCount) return Stop(i, kBuiltinError, 0, 0, kLocOpcode + 1);
      const BINDING& binding = state_->bindings[index];
      descriptor.objectIndex = binding.objectIndex;
      descriptor.kindWord = DescriptorKindWord(binding.kind, binding.kind == kReferenceArray ? binding.level : 0);
      descriptor.offset = binding.kind == kReferenceArray ? binding.offset : 0;
      if (binding.kind == kReferenceAddress || binding.kind == kReferenceArray) {
        result = static_cast<double>(binding.pointer);
      } else if (binding.kind == kReferenceBuiltin) {
        result = binding.objectIndex + 1;
      } else if (binding.kind == kReferenceProgram) {
        result = binding.objectIndex + kFirstProgramNumber;
      } else {
        // Any other binding kind has no reference to give, and loc stops with an error.
        return Stop(i, kBuiltinError, 0, 0, kLocOpcode + 1);
      }
      break;
    }
    case kLocArrayMode:
      if (index < 0 || index >= language_.ArrayCount()) return Stop(i, kBuiltinError, 0, 0, kLocOpcode + 1);
      result = AddressValue(language_.arrays[index].data);
      // A whole array is level 0, offset 0, and its address is the array's data.
      descriptor = {static_cast<uint16_t>(index), DescriptorKindWord(kReferenceArray, 0), 0};
      break;
    case kLocBuiltinMode:
      if (index < 0 || index >= kBuiltinCount) return Stop(i, kBuiltinError, 0, 0, kLocOpcode + 1);
      result = index + 1;
      descriptor = {static_cast<uint16_t>(index), DescriptorKindWord(kReferenceBuiltin, 0), 0};
      break;
    case kLocProgramMode:
      if (index < 0 || index >= language_.ProgramCount() || index > kMaxObjectIndex) {
        return Stop(i, kBuiltinError, 0, 0, kLocOpcode + 1);
      }
      result = index + kFirstProgramNumber;
      descriptor = {static_cast<uint16_t>(index), DescriptorKindWord(kReferenceProgram, 0), 0};
      break;
    default:
      return Stop(i, kBuiltinError, 0, 0, kLocOpcode + 1);
  }
  // The value goes to the result slot and the descriptor beside it, where a later operand of kind
  // kOperandReference, or OperandDescriptor, finds it.
  Result(i) = result;
  code_.WriteDescriptor(ResultSlot(i), descriptor);
  return kNext;
}

// A formal parameter used as a callee: the bound built-in or program, or an
// access to the bound array.
Step Activation::FormalCall(int i, int j) {
  // Every failure of a formal call is recorded against loc (one-based number kLocOpcode + 1).
  if (j >= state_->formalCount) return Stop(i, kBuiltinError, 0, 0, kLocOpcode + 1);
  const BINDING& binding = state_->bindings[j];
  switch (binding.kind) {
    case kReferenceArray:
      return ArrayAccess(i, BoundArray(language_, binding));
    case kReferenceProgram:
      return CallProgram(i, binding.objectIndex);
    case kReferenceBuiltin: {
      const int builtin = binding.objectIndex;
      // An ordinary built-in bound to the formal is called directly on this instruction's
      // operands; a special one goes through Special as if it were its own opcode.
      if (builtin < kOrdinaryBuiltinCount) {
        Result(i) = language_.ordinaryBuiltins[builtin](code_.Operands(i));
        return kNext;
      }
      return Special(i, builtin);
    }
    default:
      return Stop(i, kBuiltinError, 0, 0, kLocOpcode + 1);
  }
}

// An array access: the indices, then the mode (negative: read the element;
// n >= 0: the address of what n indices reach, with its descriptor).
Step Activation::ArrayAccess(int i, const ARRAYREFERENCE& reference) {
  const int arrayNumber = reference.array + 1;
  // Error codes: 2 for an array without data, 1 for a wrong count of indices or an index out of
  // range.
  if (reference.first == nullptr) return Stop(i, kArrayReferenceError, 2, arrayNumber, 0);
  double** operands = code_.Operands(i);
  const int indices = code_.OperandCount(i) - 1;
  const bool read = *operands[indices] < 0.0;
  // A read needs exactly the remaining dimensions; an address may stop early. Example: for a
  // 3-dimensional array, 2 indices with mode 2 give the address of a row, plus its descriptor.
  if (indices < 1 || indices > reference.remainingDimensions || (read && indices != reference.remainingDimensions)) {
    return Stop(i, kArrayReferenceError, 1, arrayNumber, 0);
  }
  const ARRAYINFO& info = *reference.info;
  // Truncation at the cast below then turns the index into the nearest element. Base 0: index 2
  // gives 2.5, element 2. Any other base: index 3 gives 2.5, element 2; index 0.4 gives -0.1 and
  // fails the range check.
  const double shift = language_.index_base == 0 ? 0.5 : -0.5;
  int64_t element = 0;
  int32_t lastIndex = 0;
  for (int k = 0; k < indices; ++k) {
    const int dimension = reference.level + k;
    // The first index counts from the reference's own start (already offset), so it is checked
    // against the extent left in its dimension; later indices use the full dimension.
    const int32_t extent = k == 0 ? reference.extent : info.dimensions[dimension];
    const double x = *operands[k] + shift;
    // The negated comparison also turns a NaN index into a range error.
    if (!(x >= 0.0) || x >= extent) return Stop(i, kArrayReferenceError, 1, arrayNumber, 0);
    lastIndex = static_cast<int32_t>(x);
    element += static_cast<int64_t>(lastIndex) * info.strides[dimension];
  }
  // The byte offset is the element count times the element size of the array's type.
  unsigned char* address = reference.first + element * language_.elementSizes[info.elementType];
  if (read) {
    Result(i) = ReadElement(info.elementType, address);
  } else {
    Result(i) = AddressValue(address);
    // Example: a reference at level 1 with offset 2 and one index 1 gives level 1 and offset 3;
    // with two indices the offset is the last index, because the inner dimension starts at 0.
    const int level = reference.level + indices - 1;
    const int32_t offset = indices == 1 ? reference.offset + lastIndex : lastIndex;
    code_.WriteDescriptor(ResultSlot(i),
                          {static_cast<uint16_t>(reference.array), DescriptorKindWord(kReferenceArray, level), offset});
  }
  // A target-flagged access remembers its element, so store-flagged instructions that follow write
  // there through AfterValue.
  if (code_.targetFlags.Items<uint8_t>()[i]) {
    state_->designatedArray = reference.array;
    state_->designatedElement = address;
    state_->designatedType = info.elementType;
  }
  return kNext;
}

// ---------------------------------------------------------------- calls

// The saved values of an activation that a nested one of the same program
// suspends, registered as language memory while they are kept aside.
class SuspendedSlots {
 public:
  // Copies only while the program is already running (nestingCount > 0): values and descriptors, 2
  // * slotCount doubles, never more than valueCapacity. The destructor writes them back after the
  // nested run and pops the registration, in reverse order of nesting.
  SuspendedSlots(Compiler& language, CProgramCode& code) : language_(language), code_(code) {
    if (code.nestingCount <= 0 || code.values == nullptr) return;
    slots_ = 2 * static_cast<size_t>(code.slotCount);  // values and descriptors
    if (slots_ > static_cast<size_t>(code.valueCapacity)) slots_ = static_cast<size_t>(code.valueCapacity);
    copy_.reset(new (std::nothrow) double[slots_]);
    if (!copy_) AllocationFailed("values of a suspended activation", slots_ * sizeof(double));
    std::memcpy(copy_.get(), code.values, slots_ * sizeof(double));
    language.suspendedSlots.push_back({copy_.get(), code.slotCount});
  }
  SuspendedSlots(const SuspendedSlots&) = delete;
  SuspendedSlots& operator=(const SuspendedSlots&) = delete;
  ~SuspendedSlots() {
    if (!copy_) return;
    std::memcpy(code_.values, copy_.get(), slots_ * sizeof(double));
    language_.suspendedSlots.pop_back();
  }
  // An address in the program's value slots, moved to where the suspended
  // activation's value is kept.
  uintptr_t Moved(uintptr_t address) const {
    if (!copy_) return address;
    const uintptr_t begin = reinterpret_cast<uintptr_t>(code_.values);
    const uintptr_t end = begin + static_cast<uintptr_t>(code_.slotCount) * sizeof(double);
    if (address < begin || address >= end) return address;
    return reinterpret_cast<uintptr_t>(copy_.get()) + (address - begin);
  }

 private:
  Compiler& language_;
  CProgramCode& code_;
  std::unique_ptr<double[]> copy_;
  size_t slots_ = 0;
};

Step Activation::CallProgram(int i, int program) {
  if (program < 0 || program >= language_.ProgramCount()) return Stop(i, kBuiltinError, 0, 0, kLocOpcode + 1);
  PROGRAMRECORD& callee = *language_.programs[program];
  const PARAMLIST& parameters = callee.parameters;
  double** operands = code_.Operands(i);
  // The operand count must equal the callee's parameter count; the mismatch is reported against
  // loc.
  if (code_.OperandCount(i) != parameters.count) return Stop(i, kBuiltinError, 0, 0, kLocOpcode + 1);

  // The frame: argument values, and the checked references of the array and
  // function arguments.
  CALLFRAME frame{};
  frame.program = program;
  frame.info = &callee.info;
  frame.code = &callee.code;
  frame.callerCode = &code_;
  for (int j = 0; j < parameters.count; ++j) {
    const uint8_t kind = parameters.kind[j];
    // A kind 0 argument is passed as its value, with no check.
    frame.argumentValues[j] = *operands[j];
    if (kind == 0) continue;
    // An output variable's value must be an address of a whole double inside language memory.
    if (kind == 1) {
      uintptr_t address = 0;
      if (!AddressFromValue(frame.argumentValues[j], &address) ||
          !LanguageMemoryContains(language_, address, sizeof(double))) {
        return Stop(i, kBuiltinError, 0, 0, kLocOpcode + 1);
      }
      continue;
    }
    VALUEDESCRIPTOR descriptor{};
    // Array and function arguments need the descriptor that the loc result left in the operand's
    // slot.
    if (!OperandDescriptor(code_, i, j, &descriptor)) return Stop(i, kBuiltinError, 0, 0, kLocOpcode + 1);
    if (kind < kFirstFunctionKind) {
      ARRAYREFERENCE reference{};
      int fault = CheckArrayReference(language_, descriptor, frame.argumentValues[j], &reference);
      // Example: kind 3 requires a reference with exactly 2 dimensions left to index.
      if (fault == 0 && reference.remainingDimensions != kind - 1) fault = 1;
      if (fault != 0) return Stop(i, kArrayReferenceError, fault, descriptor.objectIndex + 1, 0);
    } else {
      // A function argument must be a built-in allowed behind a formal, or a program, whose
      // signature byte equals kind - 22.
      const int signature = kind - kFirstFunctionKind;
      const int object = descriptor.objectIndex;
      const int referenceKind = DescriptorKind(descriptor);
      bool matches = false;
      if (referenceKind == kReferenceBuiltin) {
        matches =
            object < kBuiltinCount && MayBeCalledThroughAFormal(object) && language_.SignatureByte(object) == signature;
      } else if (referenceKind == kReferenceProgram && object < language_.ProgramCount()) {
        const PARAMLIST& its = language_.programs[object]->parameters;
        matches = SignatureByteOf(its.count, its.kind) == signature;
      }
      if (!matches) return Stop(i, kBuiltinError, 0, 0, kLocOpcode + 1);
    }
    frame.argumentDescriptors[j] = descriptor;
  }

  // The depth of nested calls is limited.
  CProgramCode& calleeCode = callee.code;
  // At the depth limit the error is put in the callee's record at its first instruction's line,
  // copied to this caller, and this activation stops.
  if (language_.callDepth >= kMaxCallDepth) {
    if (!HasError(calleeCode)) {
      calleeCode.errorKind = kCallDepthError;
      calleeCode.errorCode = 0;
      calleeCode.errorArray = 0;
      calleeCode.errorBuiltin = 0;
      calleeCode.errorProgram = program;
      calleeCode.errorLine = calleeCode.SourceLineOf(0);
    }
    CopyError(calleeCode, &code_);
    if (code_.errorLine < 0) code_.errorLine = code_.SourceLineOf(i);
    code_.currentInstruction = -1;
    return kStop;
  }

  // The call; a nested activation of a running program keeps the suspended
  // one's values aside.
  int status;
  {
    // The scope ends the lifetime of suspended, so the callee's slots are restored before the
    // result and the output variables are read below.
    SuspendedSlots suspended(language_, calleeCode);
    for (int j = 0; j < parameters.count; ++j) {
      if (parameters.kind[j] != 1) continue;
      uintptr_t address = 0;
      AddressFromValue(frame.argumentValues[j], &address);
      // An output address into the callee's own slots is moved to the saved copy, where the
      // suspended activation's variable is kept.
      frame.argumentValues[j] = static_cast<double>(suspended.Moved(address));
    }
    ++language_.callDepth;
    // A null state makes Run build a fresh state and bind the callee's formals from this frame.
    status = language_.Run(&frame, nullptr, -1, -1);
    --language_.callDepth;
    language::currentProgram = &code_;
  }
  // An interruption in the callee interrupts every caller up the chain.
  if (status == kRunInterrupted) return kInterrupt;
  // A stopped callee leaves the undefined value as the call's result.
  Result(i) = status == kRunFinished ? language_.runControl->lastResult : language_.undefined;

  // An error in the called program is the caller's too; the caller goes on.
  if (HasError(calleeCode)) {
    CopyError(calleeCode, &code_);
    if (code_.errorLine < 0) code_.errorLine = code_.SourceLineOf(i);
    if (frame_->program >= 0) CopyError(code_, frame_->callerCode);
  }
  // The callee may have written through addresses that this activation passed on from its own
  // output formals, so their slots are read again.
  RefreshOutputVariables();
  return AfterValue(i);
}

// ---------------------------------------------------------------- the loops

int Activation::RunWhole() {
  const int32_t* ends = code_.blockEnds.Items<int32_t>();
  const int32_t* targets = code_.jumpTargets.Items<int32_t>();
  const int32_t* nexts = code_.nextBlocks.Items<int32_t>();
  const uint8_t* conditional = code_.blockConditional.Items<uint8_t>();
  const int blocks = code_.blockCount;
  const int count = code_.instructionCount;
  // Starts with slot 0, so a program that executes no instruction finishes with that value.
  lastValue_ = code_.values[0];
  int b = 0;
  int i = 0;
  Step step = kNext;
  while (step == kNext) {
    if (InterruptRequested(language_)) {
      step = kInterrupt;
      break;
    }
    // The run ends only in the last block (or beyond it), once the instruction or block index has
    // passed the end.
    if ((i >= count || b >= blocks) && b >= blocks - 1) break;
    state_->currentBlock = b;
    const int end = ends[b];
    while (i < end) {
      if (InterruptRequested(language_)) {
        step = kInterrupt;
        break;
      }
      code_.currentInstruction = i;
      step = Execute(i);
      if (step != kNext) break;
      // Each instruction's value becomes the candidate result of the activation.
      lastValue_ = Result(i);
      ++i;
    }
    if (step != kNext) break;
    // The relaxed load keeps the common case cheap; the exchange clears the request, so each
    // request causes at most one flush, at a block end.
    if (language_.writeFlushRequested.load(std::memory_order_relaxed) &&
        language_.writeFlushRequested.exchange(0, std::memory_order_acq_rel) && language_.writeFile != nullptr) {
      std::fflush(language_.writeFile);
    }
    // The end of block b: a condition that holds goes on into the next block;
    // every other end jumps.
    if (conditional[b] && i > 0 && Result(i - 1) != 0.0) {
      ++b;
      continue;
    }
    const int target = targets[b];
    const int next = nexts[b];
    // A target outside 0..count or a next block outside the block table ends the run as finished.
    if (target < 0 || target > count || next < 0 || next >= blocks) break;  // no such place: the end
    i = target;
    b = next;
  }
  if (step == kInterrupt) {
    // The instruction where it stopped stays the current one (the first one
    // when it stopped before it), so that the interrupt is reported there.
    if (code_.currentInstruction < 0 && count > 0) code_.currentInstruction = 0;
    language_.runControl->lastResult = language_.undefined;
    return kRunInterrupted;
  }
  if (step == kStop) {
    // -1 means not interrupted; the error itself is already in the record.
    code_.currentInstruction = -1;
    language_.runControl->lastResult = language_.undefined;
    return kRunStopped;
  }
  code_.currentInstruction = -1;
  language_.runControl->lastResult = lastValue_;
  return kRunFinished;
}

// The block in which a range starts: behind the block that jumps over the
// inline expression beginning at `first` to its call (last + 1); for any
// other range, the block that holds `first`.
int Activation::StartBlockOfRange(int first, int last) const {
  // Example with block ends 3, 7, 10: for first 7 the search gives block 1; if block 1 jumps to
  // last + 1, the range starts in block 2, and otherwise the block after it that ends past first,
  // again 2. For first 5 it gives block 1.
  const int32_t* ends = code_.blockEnds.Items<int32_t>();
  const int32_t* targets = code_.jumpTargets.Items<int32_t>();
  const int blocks = code_.blockCount;
  int low = 0;
  int high = blocks;
  while (low < high) {  // the first block that ends at or after `first`
    int mid = (low + high) / 2;
    if (ends[mid] < first) {
      low = mid + 1;
    } else {
      high = mid;
    }
  }
  for (int b = low; b < blocks && ends[b] == first; ++b) {
    if (targets[b] == last + 1) return b + 1;
  }
  while (low < blocks && ends[low] <= first) ++low;
  return low;
}

// Runs instructions first..last in the caller's state, as the inline expression of a repeated
// built-in, without the loop of blocks.
int Activation::RunRange(int first, int last) {
  const int32_t* ends = code_.blockEnds.Items<int32_t>();
  const int32_t* targets = code_.jumpTargets.Items<int32_t>();
  const int32_t* nexts = code_.nextBlocks.Items<int32_t>();
  const int blocks = code_.blockCount;
  if (last >= code_.instructionCount) last = code_.instructionCount - 1;
  // An empty range finishes with the undefined value.
  lastValue_ = language_.undefined;
  int b = first >= 0 ? StartBlockOfRange(first, last) : blocks;
  int i = first;
  Step step = kNext;
  while (i <= last) {
    if (b < blocks && i >= ends[b]) {
      // A block end inside the range jumps on, always forward.
      const int target = targets[b];
      const int next = nexts[b];
      // A backward target, or a target at the same place unless it leads to a later block, ends
      // the range as finished with the value it has so far.
      if (target < i || (target == i && next <= b) || next < 0 || next > blocks) break;
      i = target;
      b = next;
      continue;
    }
    if (InterruptRequested(language_)) {
      step = kInterrupt;
      break;
    }
    code_.currentInstruction = i;
    step = Execute(i);
    // A Return inside the expression ends the range as finished with its value; Special has
    // already set lastValue_.
    if (step == kReturned) {
      step = kNext;
      break;
    }
    if (step != kNext) break;
    lastValue_ = Result(i);
    ++i;
  }
  if (step == kInterrupt) {
    language_.runControl->lastResult = language_.undefined;
    return kRunInterrupted;
  }
  if (step == kStop) {
    code_.currentInstruction = -1;
    language_.runControl->lastResult = language_.undefined;
    return kRunStopped;
  }
  // The current instruction becomes last + 1, the instruction right after the expression.
  code_.currentInstruction = last + 1;
  language_.runControl->lastResult = lastValue_;
  return kRunFinished;
}

// ---------------------------------------------------------------- activations

// A fresh state, with the formal parameters of a called program bound to the
// frame's (checked) arguments.
void BindFormalParameters(Compiler& language, CALLFRAME& frame, CALLSTATE& state) {
  CProgramCode& code = *frame.code;
  const CODELAYOUT layout = code.Layout();
  state.currentBlock = 0;
  state.slotCount = code.slotCount;
  state.endOfProgramCodes = layout.ArrayCode(0) - language.nExternalFunctions;
  state.firstArrayCode = layout.ArrayCode(0);
  state.currentLevel = -1;
  state.deepestLevel = -1;
  state.zeroFinderLevel = -1;
  state.designatedArray = -1;
  state.designatedElement = nullptr;
  state.formalCount = 0;
  if (frame.program < 0) return;
  const PARAMLIST& parameters = language.programs[frame.program]->parameters;
  state.formalCount = parameters.count;
  for (int j = 0; j < parameters.count; ++j) {
    const uint8_t kind = parameters.kind[j];
    BINDING& binding = state.bindings[j];
    binding = {};
    // Formal j lives in slot kSystemSlotCount + j, after the system slots.
    double& slot = code.values[kSystemSlotCount + j];
    slot = frame.argumentValues[j];
    if (kind == 0) continue;
    uintptr_t address = 0;
    AddressFromValue(frame.argumentValues[j], &address);
    binding.pointer = address;
    if (kind == 1) {
      binding.kind = kReferenceAddress;
      // An output variable's slot holds a copy of the caller's variable; Assign writes through to
      // it and RefreshOutputVariables reads it again.
      std::memcpy(&slot, reinterpret_cast<const void*>(address), sizeof slot);
      continue;
    }
    const VALUEDESCRIPTOR& descriptor = frame.argumentDescriptors[j];
    binding.kind = static_cast<uint8_t>(DescriptorKind(descriptor));
    binding.objectIndex = descriptor.objectIndex;
    if (binding.kind == kReferenceArray) {
      const ARRAYINFO& info = language.arrays[descriptor.objectIndex];
      binding.level = static_cast<uint16_t>(DescriptorLevel(descriptor));
      binding.offset = descriptor.offset;
      // Example: a 3 x 4 array passed at level 1 with offset 2 gives extent 2 and 1 remaining
      // dimension, as CheckArrayReference computed.
      binding.extent = info.dimensions[binding.level] - descriptor.offset;
      binding.remainingDimensions = info.dimensionCount - binding.level;
    }
    // The descriptor in the formal's slot lets loc in reference mode and OperandDescriptor pass
    // the formal on.
    code.WriteDescriptor(kSystemSlotCount + j, descriptor);
  }
}

}  // namespace

void SetArrayError(CALLFRAME* frame, int array, int instruction, int code) {
  // Array and built-in numbers are recorded one-based.
  RecordError(frame, instruction, kArrayReferenceError, code, array + 1, 0);
}

void SetBuiltinError(CALLFRAME* frame, int builtin, int instruction, int code) {
  RecordError(frame, instruction, kBuiltinError, code, 0, builtin + 1);
}

// Only an operand that points into this program's value slots has a descriptor; any other operand,
// or an instruction or operand index out of range, gives false.
bool OperandDescriptor(const CProgramCode& code, int instruction, int k, VALUEDESCRIPTOR* descriptor) {
  if (instruction < 0 || instruction >= code.instructionCount || k < 0 || k >= code.OperandCount(instruction)) {
    return false;
  }
  const double* operand = code.Operands(instruction)[k];
  if (code.values == nullptr || operand < code.values || operand >= code.values + code.slotCount) return false;
  return code.ReadDescriptor(static_cast<int>(operand - code.values), descriptor);
}

// Forwards to the compiler that language::ActiveCompiler returns.
int EvaluateInlineExpression(CALLFRAME* frame, CALLSTATE* state, int instruction, double* value) {
  return language::ActiveCompiler()->EvaluateExpression(frame, state, instruction, value);
}

// The last operand must be of kind kOperandExpression and hold a first instruction before the
// call. Example: a call at instruction 12 whose expression slot holds 8 runs 8..11 and returns
// their value through *value.
int Compiler::EvaluateExpression(CALLFRAME* frame, CALLSTATE* state, int instruction, double* value) {
  const CProgramCode& code = *frame->code;
  const int n = code.OperandCount(instruction);
  int32_t first = -1;
  if (n < 1 || code.OperandKinds(instruction)[n - 1] != kOperandExpression ||
      !IntegerPart(*code.Operands(instruction)[n - 1], &first) || first < 0 || first >= instruction) {
    *value = undefined;
    return kRunStopped;
  }
  int status = Run(frame, state, first, instruction - 1);
  *value = runControl->lastResult;
  return status;
}

// A range (first >= 0) runs in the given state, which is the caller's; otherwise the whole
// activation runs.
int Compiler::Run(CALLFRAME* frame, CALLSTATE* state, int first, int last) {
  if (first >= 0) {
    language::currentProgram = frame->code;
    return Activation(*this, frame, state).RunRange(first, last);
  }

  // The program named by the run-control record, when no frame is given.
  std::unique_ptr<CALLFRAME> ownFrame;
  // Without a frame, the program comes from the run-control record, and the program is its own
  // caller for error copying.
  if (frame == nullptr) {
    ownFrame.reset(new (std::nothrow) CALLFRAME{});
    if (!ownFrame) AllocationFailed("call frame", sizeof(CALLFRAME));
    frame = ownFrame.get();
    frame->program = runControl->program;
    frame->info = runControl->info;
    frame->code = runControl->code;
    frame->callerCode = runControl->code;
  }
  CProgramCode& code = *frame->code;
  language::currentProgram = &code;

  // An earlier activation that did not finish is reported where it stopped.
  if (++code.nestingCount == 1 && code.currentInstruction >= 0 && !HasError(code)) {
    code.errorProgram = -1;
    code.interruptedAt = code.currentInstruction;
  }
  std::unique_ptr<CALLSTATE> ownState;
  // Without a given state a fresh one is bound from the frame; a range run shares the caller's
  // state instead.
  if (state == nullptr) {
    ownState.reset(new (std::nothrow) CALLSTATE());
    if (!ownState) AllocationFailed("call state", sizeof(CALLSTATE));
    state = ownState.get();
    BindFormalParameters(*this, *frame, *state);
  }
  int status = Activation(*this, frame, state).RunWhole();
  // SuspendedSlots copies only while this count is above zero, that is, while the program is still
  // running.
  --code.nestingCount;
  return status;
}
