/*
 * Checks that an address taken from a language value lies wholly inside one region of the
 * language's own memory before anything is read or copied through it. LanguageMemoryContains tries
 * the regions in turn: the system values, the global parameters, each program's value buffer, each
 * suspended activation's slots and each array's data block. Inside does the bounds arithmetic for
 * every region. ReadLanguageDouble and CopyLanguageBytes first turn a value into an address with
 * AddressFromValue, then require the whole byte range to be contained, and only then touch memory.
 */
#include "language/memory_access.h"

#include <cstring>

#include "language/builtin_context.h"
#include "language/integer_conversion.h"

namespace {

// [begin, begin + length) inside [regionBegin, regionBegin + regionBytes),
// written so that no sum can wrap around.
bool Inside(uintptr_t begin, size_t length, const void* regionBegin, size_t regionBytes) {
  uintptr_t first = reinterpret_cast<uintptr_t>(regionBegin);
  // A null region never contains anything. Rejecting a begin below the region first means the
  // subtraction on the next line cannot wrap.
  if (regionBegin == nullptr || begin < first) return false;
  uintptr_t offset = begin - first;
  // Testing offset <= regionBytes first keeps regionBytes - offset from underflowing. Example:
  // with a 16-byte region and an offset of 8, a length of 8 passes (8 <= 8) and a length of 9
  // fails. A zero length at the very end passes.
  return offset <= regionBytes && length <= regionBytes - offset;
}

bool InsideValueBuffers(const BUILTINCONTEXT& language, uintptr_t begin, size_t length) {
  for (const auto& record : language.programs) {
    const CProgramCode& code = record->code;
    // Only slots below both the slot count and the value capacity are reachable, so a count larger
    // than the buffer's capacity cannot widen the region.
    size_t slots = static_cast<size_t>(code.slotCount < code.valueCapacity ? code.slotCount : code.valueCapacity);
    // A program with no slots is skipped rather than given a zero-byte region.
    if (slots > 0 && Inside(begin, length, code.values, slots * sizeof(double))) return true;
  }
  return false;
}

// The values of activations that nested ones of the same program suspend.
bool InsideSuspendedSlots(const BUILTINCONTEXT& language, uintptr_t begin, size_t length) {
  for (const SUSPENDEDSLOTS& saved : language.suspendedSlots) {
    // Each saved activation counts its own slots. A zero count is skipped as for live programs.
    size_t slots = static_cast<size_t>(saved.slotCount);
    if (slots > 0 && Inside(begin, length, saved.values, slots * sizeof(double))) return true;
  }
  return false;
}

bool InsideArrays(const BUILTINCONTEXT& language, uintptr_t begin, size_t length) {
  for (const ARRAYINFO& array : language.arrays) {
    // The array's byteSize bounds the region, so an address past the last element fails even when
    // it is inside the same allocation block.
    if (Inside(begin, length, array.data, static_cast<size_t>(array.byteSize))) return true;
  }
  return false;
}

}  // namespace

bool LanguageMemoryContains(const BUILTINCONTEXT& language, uintptr_t begin, size_t length) {
  // A context with no global parameters skips that region entirely.
  size_t globalBytes = static_cast<size_t>(language.nGlobalParameters) * sizeof(double);
  // The system values are measured with sizeof of the member itself, so their whole fixed-size
  // array counts. The regions are tried in order and the first that holds the whole range decides.
  return Inside(begin, length, language.systemValues, sizeof language.systemValues) ||
         (globalBytes > 0 && Inside(begin, length, language.globalValues, globalBytes)) ||
         InsideValueBuffers(language, begin, length) || InsideSuspendedSlots(language, begin, length) ||
         InsideArrays(language, begin, length);
}

bool AddressFromValue(double value, uintptr_t* address) {
  uint64_t integer;
  // A value with no integer part (a NaN) gives no address, and the caller then reads or copies
  // nothing.
  if (!IntegerPartOfHalfUp(value, &integer)) return false;
  *address = static_cast<uintptr_t>(integer);
  return true;
}

bool ReadLanguageDouble(const BUILTINCONTEXT& language, double addressValue, double* value) {
  uintptr_t address;
  if (!AddressFromValue(addressValue, &address)) return false;
  // All eight bytes must lie in a single region, not merely the first byte.
  if (!LanguageMemoryContains(language, address, sizeof(double))) return false;
  // memcpy is used instead of a dereference so that an address that is not 8-byte aligned is still
  // read correctly.
  std::memcpy(value, reinterpret_cast<const void*>(address), sizeof(double));  // any alignment
  return true;
}

bool CopyLanguageBytes(const BUILTINCONTEXT& language, double destinationValue, double sourceValue, size_t n) {
  uintptr_t destination, source;
  if (!AddressFromValue(destinationValue, &destination) || !AddressFromValue(sourceValue, &source)) return false;
  // Both ranges are checked before any byte moves, so a refusal leaves the destination unchanged.
  if (!LanguageMemoryContains(language, destination, n) || !LanguageMemoryContains(language, source, n)) {
    return false;
  }
  // memmove, not memcpy, because the source and destination may overlap, for example when elements
  // are shifted within one array.
  std::memmove(reinterpret_cast<void*>(destination), reinterpret_cast<const void*>(source), n);
  return true;
}
