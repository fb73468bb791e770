// The growth of a CPU worker's particle bank.
#include "transport/bank.h"

#include <cstdio>
#include <cstdlib>

namespace {

void* ReallocBlock(void* block, size_t bytes) { return std::realloc(block, bytes); }

// Allocates or resizes one bank array to `capacity` entries through
// bankRealloc; on failure the array is left as it was and false returned.
template <typename T>
bool ResizeArray(T*& array, int32_t capacity) {
  void* grown = transport::bankRealloc(array, static_cast<size_t>(capacity) * sizeof(T));
  if (grown == nullptr) return false;
  array = static_cast<T*>(grown);
  return true;
}

// Resizes every array that is present; the coordinate array only when
// positions are stored (it holds a single entry otherwise).
bool ResizeBank(PARTICLEBANK& b, int32_t capacity) {
  bool ok = ResizeArray(b.en, capacity) && ResizeArray(b.p, capacity) && ResizeArray(b.org, capacity);
  if (ok && b.wt != nullptr) ok = ResizeArray(b.wt, capacity) && ResizeArray(b.iForced, capacity);
  if (ok && b.positionsStored != 0) ok = ResizeArray(b.pc, capacity);
  if (ok && b.voxelIndex != nullptr) ok = ResizeArray(b.voxelIndex, capacity) && ResizeArray(b.cellIndex, capacity);
  if (ok && b.maxRadius != nullptr) ok = ResizeArray(b.maxRadius, capacity) && ResizeArray(b.centerFree, capacity);
  return ok;
}

}  // namespace

namespace transport {
BankReallocFunction bankRealloc = ReallocBlock;
}  // namespace transport

BankResult GrowBank(TASKBANK& b, int32_t need, int32_t threadNo) {
  int32_t capacity = b.bankCapacity;
  while (capacity < need) capacity += kBankGrowth;
  if (capacity > kMaxBankedParticles) capacity = kMaxBankedParticles;
  const ptrdiff_t cursor = b.pcCursor - b.bank.pc;
  const bool grown = ResizeBank(b.bank, capacity);
  b.pcCursor = b.bank.pc + cursor;
  if (!grown) {
    printf("\nFatal error in thread No. %d: memory for %d banked particles could not be allocated.\n", threadNo + 1,
           capacity);
    return kBankFull;
  }
  b.bankCapacity = capacity;
  return kBankGrown;
}
