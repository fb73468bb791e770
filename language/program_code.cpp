/*
 * Implements the compiled-block record, which owns its parallel per-instruction arrays, its
 * malloc'd operand lists and its malloc'd value buffer. Reset sizes the slots and flags for a
 * block. AppendInstruction and AddValueSlot then grow the record while the block compiles, and
 * SizeValueBufferForRun finally makes room for one descriptor behind each value. Whenever the
 * buffer moves (ResizeValueBuffer, CopyFrom), operand pointers into the old buffer are carried to
 * the same offset in the new one, and pointers elsewhere stay. The file also defines the
 * compiler's six work arrays and the function that empties them.
 */
#include "language/program_code.h"

#include <cstdlib>
#include <cstring>

#include "core/allocation.h"

namespace language {
// The constructor argument is the element size in bytes: 4 for codes and kinds, 8 for values.
CDynArray postfixCodes{4};
CDynArray postfixKinds{4};
CDynArray postfixValues{8};
CDynArray operatorCodes{4};
CDynArray operatorKinds{4};
CDynArray operatorValues{8};
}  // namespace language

void FreeCompilerWorkArrays() {
  for (CDynArray* work : {&language::postfixCodes, &language::postfixKinds, &language::postfixValues,
                          &language::operatorCodes, &language::operatorKinds, &language::operatorValues}) {
    work->Clear();
  }
}

namespace {

// Appends one element to a growable array.
template <typename T>
void Append(CDynArray& array, T value) {
  // Setting index GetCount() grows the array by exactly one element.
  array.SetAtGrow(array.GetCount(), &value);
}

// Sizes an array to n zero elements.
void SizeZeroed(CDynArray& array, int n) {
  array.Clear();
  if (n <= 0) return;
  const uint64_t zero = 0;  // wide enough for every element size used here
  // Setting the last index grows the array to n elements in one call; for n = 5 the indices are
  // 0..4.
  array.SetAtGrow(n - 1, &zero);
}

// Makes `to` an exact copy of `from` (the same element size).
void CopyArray(CDynArray& to, const CDynArray& from) {
  to.Clear();
  int n = from.GetCount();
  // An empty source, or element sizes that differ, leaves `to` empty instead of copying bytes of
  // the wrong width.
  if (n == 0 || to.ElementSize() != from.ElementSize()) return;
  // Setting the last element first grows `to` to n elements, so the memcpy of ByteSize bytes fits.
  to.SetAtGrow(n - 1, from.ElementAt(n - 1));
  std::memcpy(to.ElementAt(0), from.ElementAt(0), static_cast<size_t>(from.ByteSize()));
}

// Returns a malloc'd copy that the record owns and later releases with free, or null for a null
// list or n <= 0, so an instruction without operands has a null list.
template <typename T>
T* DuplicateList(const T* list, int n) {
  if (list == nullptr || n <= 0) return nullptr;
  T* copy = static_cast<T*>(CheckedMalloc(sizeof(T) * static_cast<size_t>(n), "operand list"));
  std::memcpy(copy, list, sizeof(T) * static_cast<size_t>(n));
  return copy;
}

// The pointer p moved from a buffer at oldBase to one at newBase when it
// points into the old one (of oldSlots doubles). Compared as integers: p
// mostly points elsewhere (global values, other records).
double* Rebased(double* p, const double* oldBase, int oldSlots, double* newBase) {
  uintptr_t address = reinterpret_cast<uintptr_t>(p);
  uintptr_t first = reinterpret_cast<uintptr_t>(oldBase);
  // For example, with oldBase at address 1000 and oldSlots 3 the old range is 1000..1023; p at
  // 1016 is slot 2 and becomes newBase + 2. A null oldBase, or oldSlots 0, returns p unchanged.
  if (oldBase == nullptr || address < first || address >= first + sizeof(double) * static_cast<size_t>(oldSlots)) {
    return p;
  }
  return newBase + (address - first) / sizeof(double);
}

// Instructions whose operand lists and counts both exist.
int ListedInstructions(const CDynArray& lists, const CDynArray& counts) {
  // Bounds both arrays, so Operands(i) and OperandCount(i) stay in range for every i below the
  // result.
  return lists.GetCount() < counts.GetCount() ? lists.GetCount() : counts.GetCount();
}

}  // namespace

CProgramCode::CProgramCode() = default;

CProgramCode::CProgramCode(const CProgramCode& other) { CopyFrom(other); }

CProgramCode& CProgramCode::operator=(const CProgramCode& other) {
  // The guard is needed because CopyFrom first frees this record's lists and buffer, which here
  // would be the source's own.
  if (this != &other) CopyFrom(other);
  return *this;
}

CProgramCode::~CProgramCode() {
  FreeOperandLists();
  FreeValueBuffer();
}

void CProgramCode::CopyFrom(const CProgramCode& other) {
  // The old lists and buffer are freed while their pointers are still this record's. The header
  // copy that follows brings the other record's counts, including valueCapacity, but not the
  // `values` pointer, which stays null.
  FreeOperandLists();
  FreeValueBuffer();
  static_cast<PROGRAMCODEHEADER&>(*this) = other;
  CDynArray* mine[] = {&programFlags, &arrayFlags,  &arrayFlags2, &slotReadOnly, &blockConditional, &targetFlags,
                       &storeFlags,   &resultSlots, &opcodes,     &operandCounts, &sourceLines,     &blockEnds,
                       &jumpTargets,  &nextBlocks,  &loopMarkers, &operandKindLists, &operandLists};
  const CDynArray* theirs[] = {&other.programFlags, &other.arrayFlags,  &other.arrayFlags2, &other.slotReadOnly,
                               &other.blockConditional, &other.targetFlags, &other.storeFlags, &other.resultSlots,
                               &other.opcodes,      &other.operandCounts, &other.sourceLines, &other.blockEnds,
                               &other.jumpTargets,  &other.nextBlocks,  &other.loopMarkers, &other.operandKindLists,
                               &other.operandLists};
  // The two operand-list arrays come over as raw pointer values here; the loops below replace them
  // with lists of this record's own.
  for (size_t a = 0; a < sizeof mine / sizeof mine[0]; ++a) CopyArray(*mine[a], *theirs[a]);

  if (other.values != nullptr && other.valueCapacity > 0) {
    size_t bytes = sizeof(double) * static_cast<size_t>(other.valueCapacity);
    values = static_cast<double*>(CheckedMalloc(bytes, "value buffer"));
    std::memcpy(values, other.values, bytes);
  } else {
    // No buffer to copy: the capacity taken over from the other header is zeroed to match the null
    // `values`.
    valueCapacity = 0;
  }
  // The lists were copied as pointers: give this record lists of its own.
  for (int i = 0; i < operandKindLists.GetCount(); ++i) {
    // An instruction without a count gets length 0, and so a null list.
    int n = i < operandCounts.GetCount() ? OperandCount(i) : 0;
    operandKindLists.Items<int32_t*>()[i] = DuplicateList(other.OperandKinds(i), n);
  }
  for (int i = 0; i < operandLists.GetCount(); ++i) {
    int n = i < operandCounts.GetCount() ? OperandCount(i) : 0;
    double** operands = DuplicateList(other.Operands(i), n);
    for (int k = 0; operands != nullptr && k < n; ++k) {
      // A pointer into the other record's buffer is moved to the same slot of this buffer, so the
      // copy never reads the source's values.
      operands[k] = Rebased(operands[k], other.values, other.valueCapacity, values);
    }
    operandLists.Items<double**>()[i] = operands;
  }
}

void CProgramCode::FreeOperandLists() {
  for (int i = 0; i < operandLists.GetCount(); ++i) {
    std::free(operandLists.Items<double**>()[i]);
    // Nulling after free lets Reset and the destructor both call this without freeing a list
    // twice.
    operandLists.Items<double**>()[i] = nullptr;
  }
  for (int i = 0; i < operandKindLists.GetCount(); ++i) {
    std::free(operandKindLists.Items<int32_t*>()[i]);
    operandKindLists.Items<int32_t*>()[i] = nullptr;
  }
}

void CProgramCode::FreeValueBuffer() {
  std::free(values);
  values = nullptr;
  valueCapacity = 0;
}

void CProgramCode::ClearErrorState() {
  errorKind = kNoProgramError;
  errorCode = 0;
  errorProgram = -2;
  errorArray = 0;
  errorBuiltin = 0;
  nestingCount = 0;
  currentInstruction = -1;
  interruptedAt = -1;
  errorLine = -1;
}

void CProgramCode::Reset(int formalCount, int ownCount, const DECLAREDCOUNTS& declared) {
  // The error record.
  ClearErrorState();

  // The slots: system variables, formal parameters, global parameters, own variables.
  formalCount = formalCount < 0 ? 0 : formalCount;
  ownCount = ownCount < 0 ? 0 : ownCount;
  // For example, 2 global parameters, 3 formals and 4 own variables give 2 + 3 + 13 + 4 = 22
  // slots.
  slotCount = declared.globalParameters + formalCount + kSystemSlotCount + ownCount;
  slotCountCopy = slotCount;

  // The per-program, per-array and per-slot flags; system variables and
  // formal parameters may not be assigned.
  SizeZeroed(programFlags, declared.programs);
  SizeZeroed(arrayFlags, declared.arrays);
  SizeZeroed(arrayFlags2, declared.arrays);
  SizeZeroed(slotReadOnly, slotCount);
  // System slots 0..12 and the formal-parameter slots behind them start read-only. PrepareRecord
  // later makes output-variable formals assignable.
  for (int s = 0; s < kSystemSlotCount + formalCount; ++s) slotReadOnly.Items<uint8_t>()[s] = 1;

  // The instructions and blocks.
  FreeOperandLists();
  for (CDynArray* array : {&blockConditional, &targetFlags, &storeFlags, &resultSlots, &opcodes, &operandCounts,
                           &sourceLines, &blockEnds, &jumpTargets, &nextBlocks, &loopMarkers, &operandKindLists,
                           &operandLists}) {
    array->Clear();
  }

  // A fresh value buffer, always larger than the slot count.
  FreeValueBuffer();
  // This rounds up to the next multiple of the growth step: 22 slots give 100, and exactly 100
  // slots give 200.
  ResizeValueBuffer((slotCount / growthStep + 1) * growthStep);
  bufferCounters[0] = bufferCounters[1] = 0;

  // The compiler's state.
  instructionCount = 0;
  std::memset(compilerCounters, 0, sizeof compilerCounters);
  std::memset(compilerFields, 0, sizeof compilerFields);
  std::memset(parameterUsed, 0, sizeof parameterUsed);
  compilerShortField = 0;
  compilerIntField = 0;
  syntaxErrorLine = -1;
  warningLine = -1;
  blockCount = 0;
}

void CProgramCode::ResizeValueBuffer(int newCapacity) {
  double* grown = nullptr;
  if (newCapacity > 0) {
    grown = static_cast<double*>(CheckedMalloc(sizeof(double) * static_cast<size_t>(newCapacity), "value buffer"));
    std::memset(grown, 0, sizeof(double) * static_cast<size_t>(newCapacity));
    int kept = valueCapacity < newCapacity ? valueCapacity : newCapacity;
    if (kept > 0) std::memcpy(grown, values, sizeof(double) * static_cast<size_t>(kept));
  }
  // Operand pointers are rebased before `values` is replaced, since Rebased compares them with the
  // old base.
  for (int i = 0; i < ListedInstructions(operandLists, operandCounts); ++i) {
    double** operands = Operands(i);
    for (int k = 0; operands != nullptr && k < OperandCount(i); ++k) {
      operands[k] = Rebased(operands[k], values, valueCapacity, grown);
    }
  }
  std::free(values);
  values = grown;
  valueCapacity = newCapacity > 0 ? newCapacity : 0;
}

int CProgramCode::AppendInstruction(int opcode, int resultSlot, int sourceLine, int operandCount,
                                    const int32_t* kinds, double* const* operands) {
  // A negative count becomes 0, which gives null kind and operand lists.
  operandCount = operandCount < 0 ? 0 : operandCount;
  // Each per-instruction array receives one entry, so index i addresses all of them in parallel;
  // the returned index is the count before the increment.
  Append<uint8_t>(targetFlags, 0);
  Append<uint8_t>(storeFlags, 0);
  Append<int32_t>(resultSlots, resultSlot);
  Append<int32_t>(opcodes, opcode);
  Append<int32_t>(operandCounts, operandCount);
  Append<int32_t>(sourceLines, sourceLine);
  Append<int32_t*>(operandKindLists, DuplicateList(kinds, operandCount));
  Append<double**>(operandLists, DuplicateList(operands, operandCount));
  return instructionCount++;
}

int CProgramCode::AddValueSlot() {
  int slot = slotCount++;
  slotCountCopy = slotCount;
  // Reaching the capacity grows the buffer by one step (100 slots of capacity 100 become 200),
  // which keeps the capacity above the slot count.
  if (slotCount >= valueCapacity) ResizeValueBuffer((slotCount / growthStep + 1) * growthStep);
  // Each added slot gets a flag; 0 leaves it assignable.
  Append<uint8_t>(slotReadOnly, 0);
  return slot;
}

void CProgramCode::SizeValueBufferForRun() {
  // This may shrink the buffer: 22 slots give 44 doubles even from a capacity of 100. The
  // descriptor half is then zeroed, because the resize keeps whatever the old buffer held there.
  ResizeValueBuffer(2 * slotCount);
  if (slotCount > 0) std::memset(values + slotCount, 0, sizeof(double) * static_cast<size_t>(slotCount));
}

int CProgramCode::SourceLineOf(int instruction) const {
  if (instruction < 0 || instruction >= sourceLines.GetCount()) return -1;
  return sourceLines.Items<int32_t>()[instruction];
}

bool CProgramCode::ReadDescriptor(int slot, VALUEDESCRIPTOR* descriptor) const {
  // The descriptor of slot s is values[slotCount + s]; with slotCount 22 and capacity 44, slot 21
  // reads index 43, and any slot past the capacity fails.
  if (slot < 0 || slot >= slotCount || slotCount + slot >= valueCapacity) return false;
  // memcpy is used because a descriptor occupies exactly one double's bytes (the header's
  // static_assert).
  std::memcpy(descriptor, values + slotCount + slot, sizeof *descriptor);
  return true;
}

bool CProgramCode::WriteDescriptor(int slot, const VALUEDESCRIPTOR& descriptor) {
  if (slot < 0 || slot >= slotCount || slotCount + slot >= valueCapacity) return false;
  std::memcpy(values + slotCount + slot, &descriptor, sizeof descriptor);
  return true;
}
