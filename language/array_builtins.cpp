/*
 * The interpreter's array built-ins: matrix inversion in place, the extent of an array reference,
 * lookup in a sorted table, histogram counts, reading numbers from the read file into an array,
 * and sorting with or without the keys' original positions. Each registered routine at the end
 * builds the call with SpecialCallOf, runs its Run function and passes the outcome to
 * FinishSpecialCall, which records any error. The Run functions fetch array operands through
 * ARRAYS::Get or ReadArrayArgument and check element type and extent, returning a failure outcome
 * before any element is touched. Codes 87, 89 and 91 select the second variant of Find, Hist and
 * ReadArray, which read extra arguments.
 */
#include "language/array_builtins.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <type_traits>
#include <utility>

#include "language/builtin_context.h"
#include "language/decimal_scanner.h"
#include "language/integer_conversion.h"
#include "language/memory_access.h"
#include "language/undefined_value.h"

namespace {

// Sub-codes of the built-in errors.
constexpr int kInvertNotDouble = 1;
constexpr int kInvertNotSquare = 2;
constexpr int kInvertNoMemory = 3;
constexpr int kSize2NotAnArray = 1;
constexpr int kFindNotFloating = 1;
// Hist's first two sub-codes, 1 and 2, are written as literals at their checks.
constexpr int kHistCountsType = 3;
constexpr int kHistEdgesNotAscending = 4;
constexpr int kReadArrayNoFile = 1;
constexpr int kSort2PositionsNotInt = 1;
constexpr int kSort2PositionsTooShort = 2;

// The place of a value in the index base (0 or 1) as a 0-based index:
// x - 0.5 (base 1) or x + 0.5 (base 0), truncated.
int ZeroBasedIndex(double x, int base) {
  int32_t index = 0;
  // Base 1 with x = 3 gives 2.5 and index 2; base 0 with x = 2 also gives 2.5 and index 2, so a
  // value a little off an integer still lands on it.
  IntegerPart(base == 1 ? x - 0.5 : x + 0.5, &index);
  return index;
}

int RoundedCount(double x) {
  // Converts the count arguments of Find2, Hist2 and ReadArray2 and Hist2's accumulate flag.
  int32_t count = 0;
  IntegerPartOfHalfUp(x, &count);
  return count;
}

// The array arguments of the routines; an operand without an array
// reference counts as an array that is not allocated.
struct ARRAYS {
  // Held by reference, so an ARRAYS must not outlive the call it was built from.
  const SPECIALCALL& call;
  // The outcome of the last Get that returned false; every caller returns it unchanged.
  SPECIALOUTCOME failure;

  // Argument k with data to read (and, when `modified`, to write).
  bool Get(int k, bool modified, ARRAYARGUMENT* argument) {
    // An operand that is no array reference at all is reported against array index 0.
    if (!ReadArrayArgument(call, k, argument)) {
      failure = ArrayFailure(0, kArrayNotAllocated);
      return false;
    }
    if (argument->array == nullptr) {
      // With no array record the fault is kArrayReadOnly when the routine writes the operand and
      // kArrayNotAllocated when it only reads it.
      failure = ArrayFailure(argument->index, modified ? kArrayReadOnly : kArrayNotAllocated);
      return false;
    }
    if (argument->data == nullptr) {
      failure = ArrayFailure(argument->index, kArrayNotAllocated);
      return false;
    }
    if (argument->outside) {
      failure = ArrayFailure(argument->index, kArrayIndexOutOfBounds);
      return false;
    }
    return true;
  }
  // Dereferences the array record, so it is only valid after Get has returned true.
  int Type(const ARRAYARGUMENT& argument) const { return argument.array->elementType; }
};

double ElementAsDouble(int type, const unsigned char* element) {
  // Any type other than float is read as a double, so callers must first have checked the type is
  // one of the two; memcpy makes no alignment assumption about the element.
  if (type == kElementFloat) {
    float value;
    std::memcpy(&value, element, sizeof value);
    return value;
  }
  double value;
  std::memcpy(&value, element, sizeof value);
  return value;
}

// ---------------------------------------------------------------- sorting

// The order of the comparators: floating NaNs after every number and equal
// among themselves.
template <typename T>
int Compare(T x, T y) {
  if constexpr (std::is_floating_point_v<T>) {
    bool xNaN = std::isnan(x), yNaN = std::isnan(y);
    // Compare(NaN, 1.0) is 1, Compare(1.0, NaN) is -1 and two NaNs compare 0, so every pair of
    // keys has a consistent order for the partition scans.
    if (xNaN || yNaN) return xNaN == yNaN ? 0 : (xNaN ? 1 : -1);
  }
  return x < y ? -1 : (y < x ? 1 : 0);
}

template <typename T>
T Load(const unsigned char* data, int i) {
  T value;
  // Element i lies i * sizeof(T) bytes into the block; the copy works for any alignment of data.
  std::memcpy(&value, data + static_cast<size_t>(i) * sizeof(T), sizeof value);
  return value;
}

template <typename T>
void Store(unsigned char* data, int i, T value) {
  std::memcpy(data + static_cast<size_t>(i) * sizeof(T), &value, sizeof value);
}

// Quicksort of keys with their positions, the pivot's place a hole that the
// scans fill from either side. The pivot is the median of the first, middle
// and last elements, and the scans stop at elements equal to it, so that
// sorted, reverse-sorted and equal keys all split evenly; the smaller part is
// sorted by recursion and the larger by the loop, so the depth stays below
// log2(n).
template <typename T>
void QuickSortPaired(unsigned char* data, int low, int high, int* positions, int depth, int* maxDepth) {
  // maxDepth keeps the deepest level reached; SortPaired returns it.
  if (depth > *maxDepth) *maxDepth = depth;
  while (low < high) {
    // Median of three, moved to low.
    int middle = low + (high - low) / 2;
    auto swapElements = [&](int i, int j) {
      T a = Load<T>(data, i);
      Store<T>(data, i, Load<T>(data, j));
      Store<T>(data, j, a);
      std::swap(positions[i], positions[j]);
    };
    // After these three compares the keys at low, middle and high are in order, so middle holds
    // the median, which the swap below moves to low. Keys 3, 1, 2 become 1, 3, 2, then 1, 2, 3,
    // and the swap gives 2, 1, 3.
    if (Compare(Load<T>(data, middle), Load<T>(data, low)) < 0) swapElements(middle, low);
    if (Compare(Load<T>(data, high), Load<T>(data, low)) < 0) swapElements(high, low);
    if (Compare(Load<T>(data, high), Load<T>(data, middle)) < 0) swapElements(high, middle);
    swapElements(low, middle);

    // Partition around the pivot in the hole at low.
    T pivot = Load<T>(data, low);
    int pivotPosition = positions[low];
    int left = low, right = high;
    while (left < right) {
      while (left < right && Compare(Load<T>(data, right), pivot) > 0) --right;
      if (left < right) {
        Store<T>(data, left, Load<T>(data, right));
        positions[left] = positions[right];
        ++left;
      }
      while (left < right && Compare(Load<T>(data, left), pivot) < 0) ++left;
      if (left < right) {
        Store<T>(data, right, Load<T>(data, left));
        positions[right] = positions[left];
        --right;
      }
    }
    // Where the scans meet is the last hole: every key left of it compares no greater than the
    // pivot and every key right of it no smaller.
    Store<T>(data, left, pivot);
    positions[left] = pivotPosition;

    // Recurse into the smaller part, loop on the larger.
    if (left - low < high - left) {
      QuickSortPaired<T>(data, low, left - 1, positions, depth + 1, maxDepth);
      low = left + 1;
    } else {
      QuickSortPaired<T>(data, left + 1, high, positions, depth + 1, maxDepth);
      high = left - 1;
    }
  }
}

template <typename T>
int LocateSorted(int n, int hint, double x, int threshold, const T* a) {
  auto at = [a](int i) { return static_cast<double>(a[i]); };
  if (n <= 0) return -1;
  // A hint outside the table starts the search in the middle.
  if (hint < 0 || hint >= n) hint = n / 2;
  if (n >= threshold) {
    // Bisection.
    if (x < at(0)) return -1;
    if (x >= at(n - 1)) return n - 1;
    // The bisection keeps a[lo] <= x < a[hi] and ends when lo and hi are adjacent. With a = {1, 2,
    // 4, 8}, x = 5 and hint 2: 5 > 4 sets lo to 2, mid becomes (2 + 3) / 2 = 2 and the loop
    // returns 2.
    int lo = 0, hi = n - 1, mid = hint;
    do {
      if (x > at(mid)) {
        lo = mid;
      } else if (x == at(mid)) {
        return mid;
      } else {
        hi = mid;
      }
      mid = (lo + hi) / 2;
    } while (mid > lo);
    return mid;
  }
  // Scan from the hint.
  if (x > at(hint)) {
    for (int j = hint + 1; j < n; ++j) {
      // Scanning up stops at the first element not below x: an equal one is the answer, a larger
      // one means the previous element is.
      if (at(j) >= x) return at(j) == x ? j : j - 1;
    }
    return n - 1;
  }
  for (int j = hint; j >= 0; --j) {
    if (at(j) <= x) return j;
  }
  return -1;
}

// One whole line of the file, any length, without its line end; false at
// the end of the file when nothing was read.
bool ReadLine(FILE* file, std::string* line) {
  line->clear();
  // A line longer than the buffer arrives in several pieces that are appended until one ends in a
  // newline.
  char buffer[4096];
  bool any = false;
  while (std::fgets(buffer, sizeof buffer, file) != nullptr) {
    any = true;
    line->append(buffer);
    if (!line->empty() && line->back() == '\n') break;
  }
  while (!line->empty() && (line->back() == '\n' || line->back() == '\r')) line->pop_back();
  return any;
}

// A token of a data file as a number: the whole token must be one, a
// decimal comma standing for the point ("2,5" is 2.5).
bool TokenValue(std::string token, double* value) {
  // The token is taken by value so that its comma can be overwritten.
  size_t length = 0;
  if (ReadDecimal(token.c_str(), kSignedDecimal, value, &length) && length == token.size()) return true;
  // Only the character where the first read stopped is replaced, so "2,5" reads as 2.5 but "1,2,3"
  // stops again at the second comma and fails.
  if (length < token.size() && token[length] == ',') {
    token[length] = '.';
    if (ReadDecimal(token.c_str(), kSignedDecimal, value, &length) && length == token.size()) return true;
  }
  return false;
}

}  // namespace

// ---------------------------------------------------------------- Invert

void MatrixInvert(int n, double* a, double* determinant, int* l, int* m) {
  // Element (i, j) of MINV's column-major matrix.
  auto A = [a, n](int i, int j) -> double& { return a[static_cast<size_t>(j) * n + i]; };
  *determinant = 1.0;
  // Gauss-Jordan elimination with full pivoting: each step k picks the largest remaining element
  // as pivot and records its row in l[k] and column in m[k].
  for (int k = 0; k < n; ++k) {
    // The largest element of the rest, column by column.
    double biga = 0.0;
    l[k] = k;
    m[k] = k;
    for (int j = k; j < n; ++j) {
      for (int i = k; i < n; ++i) {
        if (std::fabs(A(i, j)) > std::fabs(biga)) {
          biga = A(i, j);
          l[k] = i;
          m[k] = j;
        }
      }
    }
    // Exchange rows, then columns; the elements that leave row or column k change sign.
    if (l[k] > k) {
      // Swapping two rows flips the determinant's sign and negating one of them flips it back, so
      // the product of the pivots is the determinant with no count of swaps.
      for (int j = 0; j < n; ++j) {
        double hold = -A(k, j);
        A(k, j) = A(l[k], j);
        A(l[k], j) = hold;
      }
    }
    if (m[k] > k) {
      for (int i = 0; i < n; ++i) {
        double hold = -A(i, k);
        A(i, k) = A(i, m[k]);
        A(i, m[k]) = hold;
      }
    }
    // A zero pivot means the matrix is singular: the function returns a determinant of 0 and
    // leaves a partly reduced.
    if (biga == 0.0) {
      *determinant = 0.0;
      return;
    }
    // Divide the column by minus the pivot, reduce, divide the row by the pivot.
    for (int i = 0; i < n; ++i) {
      if (i != k) A(i, k) /= -biga;
    }
    for (int i = 0; i < n; ++i) {
      if (i == k) continue;
      double hold = A(i, k);
      for (int j = 0; j < n; ++j) {
        if (j != k) A(i, j) += hold * A(k, j);
      }
    }
    for (int j = 0; j < n; ++j) {
      if (j != k) A(k, j) /= biga;
    }
    *determinant *= biga;
    // For n = 1 and a = {4}: the pivot is 4, the determinant 4 and the element becomes 0.25.
    A(k, k) = 1.0 / biga;
  }
  // Undo the exchanges in reverse order: rows became columns and columns rows.
  for (int k = n - 2; k >= 0; --k) {
    if (l[k] > k) {
      for (int j = 0; j < n; ++j) {
        double hold = A(j, k);
        A(j, k) = -A(j, l[k]);
        A(j, l[k]) = hold;
      }
    }
    if (m[k] > k) {
      for (int i = 0; i < n; ++i) {
        double hold = A(k, i);
        A(k, i) = -A(m[k], i);
        A(m[k], i) = hold;
      }
    }
  }
}

SPECIALOUTCOME RunInvert(const SPECIALCALL& call) {
  ARRAYARGUMENT matrix;
  if (!ReadArrayArgument(call, 0, &matrix)) return ArrayFailure(0, kArrayNotAllocated);
  // A reference with no array record cannot be written, and the inversion writes the matrix in
  // place.
  if (matrix.array == nullptr) return ArrayFailure(matrix.index, kArrayReadOnly);
  const ARRAYINFO& array = *matrix.array;
  if (array.elementType != kElementDouble) return BuiltinFailure(kInvertNotDouble);
  // A matrix: exactly two dimensions left free by the reference.
  int d = array.dimensionCount;
  // level is the number of dimensions the reference fixes; exactly two must be left.
  if (d - matrix.level != 2) return BuiltinFailure(kInvertNotSquare);
  // For a 3 by 3 array referenced whole, level 0 and offset 0, n is 3 and must equal the last
  // dimension.
  int64_t n = static_cast<int64_t>(array.dimensions[d - 2]) - matrix.offset;
  if (n != array.dimensions[d - 1]) return BuiltinFailure(kInvertNotSquare);
  if (matrix.data == nullptr) return ArrayFailure(matrix.index, kArrayNotAllocated);
  // The block must hold n * n doubles from the referenced element on.
  if (matrix.outside || ElementsLeft(array, matrix.data, sizeof(double)) < n * n) {
    return ArrayFailure(matrix.index, kArrayIndexOutOfBounds);
  }
  // A size of at least 1 keeps the allocation non-empty for n = 0; nothrow returns null instead of
  // throwing.
  int* l = new (std::nothrow) int[static_cast<size_t>(n > 0 ? n : 1)];
  // m is only tried when l succeeded, so one null check covers both.
  int* m = l != nullptr ? new (std::nothrow) int[static_cast<size_t>(n > 0 ? n : 1)] : nullptr;
  if (m == nullptr) {
    delete[] l;
    return BuiltinFailure(kInvertNoMemory);
  }
  double determinant = 1.0;
  // The matrix in place; memcpy-free because a double block is aligned.
  MatrixInvert(static_cast<int>(n), reinterpret_cast<double*>(matrix.data), &determinant, l, m);
  delete[] l;
  delete[] m;
  call.SetResult(determinant);
  return kGoOn;
}

// ---------------------------------------------------------------- Size, Size2

SPECIALOUTCOME RunSize(const SPECIALCALL& call) {
  ARRAYARGUMENT argument;
  if (!ReadArrayArgument(call, 0, &argument)) return ArrayFailure(0, kArrayNotAllocated);
  int64_t extent = 0;
  // An operand with no array record gives an extent of 0; otherwise the last dimension less the
  // reference's offset.
  if (argument.array != nullptr) {
    extent = static_cast<int64_t>(argument.array->dimensions[argument.array->dimensionCount - 1]) - argument.offset;
  }
  call.SetResult(static_cast<double>(extent));
  return kGoOn;
}

SPECIALOUTCOME RunSize2(const SPECIALCALL& call) {
  VALUEDESCRIPTOR descriptor{};
  // Only a reference to an array whose index is inside both the declared count and the array table
  // is accepted.
  if (!call.Reference(0, &descriptor) || DescriptorKind(descriptor) != kReferenceArray ||
      descriptor.objectIndex >= call.language->nDeclaredArrays ||
      descriptor.objectIndex >= call.language->ArrayCount()) {
    return BuiltinFailure(kSize2NotAnArray);
  }
  const ARRAYINFO& array = call.language->arrays[descriptor.objectIndex];
  int level = DescriptorLevel(descriptor);
  int base = call.language->index_base;
  double number = call.Value(1);
  uint32_t extent = 0;
  int k = ZeroBasedIndex(number, base);
  // Written with negated comparisons so that a NaN number also counts as below the base.
  bool belowBase = base == 1 ? !(number >= 0.5) : !(number >= -0.5);
  // k counts dimensions from the reference's level. With base 1, dimensions {4, 5}, level 0 and
  // number 2, k is 1 and the result is 5; a k beyond the last dimension gives 0.
  if (!belowBase && level + k < array.dimensionCount) {
    int64_t value = k == 0 ? static_cast<int64_t>(array.dimensions[level]) - descriptor.offset
                           : static_cast<int64_t>(array.dimensions[level + k]);
    extent = static_cast<uint32_t>(value);
  }
  call.SetResult(extent);
  return kGoOn;
}

// ---------------------------------------------------------------- Find, Find2

int LocateSortedDouble(int n, int hint, double x, int threshold, const double* a) {
  return LocateSorted(n, hint, x, threshold, a);
}

int LocateSortedFloat(int n, int hint, double x, int threshold, const float* a) {
  return LocateSorted(n, hint, x, threshold, a);
}

SPECIALOUTCOME RunFind(const SPECIALCALL& call, int code) {
  constexpr int kBisectionThreshold = 40;
  double x = call.Value(0);
  // A NaN search value gives the undefined result, not an error.
  if (std::isnan(x)) {
    call.SetResult(kUndefined);
    return kGoOn;
  }
  ARRAYS arrays{call, {}};
  ARRAYARGUMENT table;
  if (!arrays.Get(1, false, &table)) return arrays.failure;
  int type = arrays.Type(table);
  if (type != kElementDouble && type != kElementFloat) return BuiltinFailure(kFindNotFloating);
  int n = table.extent;
  int threshold = kBisectionThreshold;
  if (code == 87) {  // Find2: count and method
    // A count below 0.5 is ignored; a larger one can only shorten the table, never extend it past
    // its extent.
    if (call.Value(3) >= 0.5) n = std::min(n, RoundedCount(call.Value(3)));
    // A method of 1.5 or more gives threshold 0, so LocateSorted always bisects; otherwise n + 1,
    // so it always scans from the hint.
    threshold = call.Value(4) >= 1.5 ? 0 : n + 1;
  }
  int base = call.language->index_base;
  int hint = ZeroBasedIndex(call.Value(2), base);
  int position = type == kElementDouble
                     ? LocateSortedDouble(n, hint, x, threshold, reinterpret_cast<const double*>(table.data))
                     : LocateSortedFloat(n, hint, x, threshold, reinterpret_cast<const float*>(table.data));
  // Not found is -1, so the result is base - 1: 0 in base 1, -1 in base 0.
  call.SetResult(position + base);
  return kGoOn;
}

// ---------------------------------------------------------------- Hist, Hist2

SPECIALOUTCOME RunHist(const SPECIALCALL& call, int code) {
  ARRAYS arrays{call, {}};
  ARRAYARGUMENT values, edges, counts;
  if (!arrays.Get(0, false, &values)) return arrays.failure;
  if (arrays.Type(values) != kElementDouble && arrays.Type(values) != kElementFloat) return BuiltinFailure(1);
  int nValues = values.extent;
  if (code == 89) {  // Hist2: count and accumulate
    int count = RoundedCount(call.Value(3));
    // The count is used only when it lies between 1 and the values' extent; other counts keep the
    // whole array.
    if (count >= 1 && count <= nValues) nValues = count;
  }
  if (!arrays.Get(1, false, &edges)) return arrays.failure;
  if (arrays.Type(edges) != kElementDouble && arrays.Type(edges) != kElementFloat) return BuiltinFailure(2);
  int nBins = edges.extent;
  if (!arrays.Get(2, true, &counts)) return arrays.failure;
  int countType = arrays.Type(counts);
  if (countType != kElementDouble && countType != kElementInt) return BuiltinFailure(kHistCountsType);
  // Only as many bins as both the edges and the counts hold are used.
  nBins = std::min(nBins, counts.extent);
  bool accumulate = code == 89 && RoundedCount(call.Value(4)) != 0;

  const int valueType = arrays.Type(values), edgeType = arrays.Type(edges);
  const int valueSize = call.language->elementSizes[valueType];
  const int edgeSize = call.language->elementSizes[edgeType];
  auto edge = [&](int i) { return ElementAsDouble(edgeType, edges.data + static_cast<size_t>(i) * edgeSize); };
  for (int i = 1; i < nBins; ++i) {
    // The negated test also rejects a NaN edge.
    if (!(edge(i - 1) < edge(i))) return BuiltinFailure(kHistEdgesNotAscending);
  }
  // Without accumulation the used counts are zeroed first: 4 bytes each for int counts, 8 for
  // double.
  if (!accumulate) std::memset(counts.data, 0, static_cast<size_t>(nBins) * (countType == kElementInt ? 4 : 8));
  int counted = 0;
  for (int v = 0; v < nValues; ++v) {
    double x = ElementAsDouble(valueType, values.data + static_cast<size_t>(v) * valueSize);
    for (int i = 0; i < nBins; ++i) {
      // A value goes into the first bin whose edge is not below it. With edges {1, 2, 3}: 0 lands
      // in bin 0, 2.5 in bin 2, and 4 or NaN in no bin and is not counted.
      if (!(x <= edge(i))) continue;
      if (countType == kElementInt) {
        Store<uint32_t>(counts.data, i, Load<uint32_t>(counts.data, i) + 1u);  // wraps like the 32-bit sum
      } else {
        Store<double>(counts.data, i, Load<double>(counts.data, i) + 1.0);
      }
      ++counted;
      break;
    }
  }
  // The result is the number of values that found a bin.
  call.SetResult(counted);
  return kGoOn;
}

// ---------------------------------------------------------------- ReadArray, ReadArray2

SPECIALOUTCOME RunReadArray(const SPECIALCALL& call, int code) {
  FILE* file = call.language->readFile;
  // Without an open read file nothing is read.
  if (file == nullptr) return BuiltinFailure(kReadArrayNoFile);
  ARRAYS arrays{call, {}};
  ARRAYARGUMENT target;
  if (!arrays.Get(0, true, &target)) return arrays.failure;
  int most = target.extent;
  // Only ReadArray2 with a count of at least 1 lowers the limit below the target's extent.
  if (code == 91 && call.Value(1) >= 1.0) most = std::min(most, RoundedCount(call.Value(1)));
  const int type = arrays.Type(target);
  const int size = call.language->elementSizes[type];

  int stored = 0;
  std::string line;
  // Lines are read until the target is full or the file ends; a blank line stores nothing.
  while (stored < most && ReadLine(file, &line)) {
    size_t start = line.find_first_not_of(" \t");
    while (start != std::string::npos && stored < most) {
      size_t end = line.find_first_of(" \t", start);
      double value;
      if (!TokenValue(line.substr(start, end == std::string::npos ? std::string::npos : end - start), &value)) {
        // On a bad token the result is the number already stored, and those elements stay written.
        call.SetResult(stored);
        return BuiltinFailure(kReadArrayNotANumber);
      }
      StoreElement(type, target.data + static_cast<size_t>(stored) * size, value);
      ++stored;
      // The next token starts after the blanks and tabs that follow this one.
      start = end == std::string::npos ? end : line.find_first_not_of(" \t", end);
    }
  }
  call.SetResult(stored);
  return kGoOn;
}

// ---------------------------------------------------------------- Sort, Sort2

SPECIALOUTCOME RunSort(const SPECIALCALL& call) {
  ARRAYS arrays{call, {}};
  ARRAYARGUMENT target;
  if (!arrays.Get(0, true, &target)) return arrays.failure;
  int type = arrays.Type(target);
  // The whole extent is sorted with the comparator the language keeps for the element type.
  std::qsort(target.data, static_cast<size_t>(target.extent), static_cast<size_t>(call.language->elementSizes[type]),
             call.language->sortComparators[type]);
  return kGoOn;
}

int SortPaired(int n, int* positions, int type, void* data, int base) {
  // Positions start as the base-numbered indices. With base 1, keys {3, 1, 2} become {1, 2, 3} and
  // positions {2, 3, 1}: position i names where the i-th sorted key was.
  for (int i = 0; i < n; ++i) positions[i] = i + base;
  // Fewer than two keys are already sorted, and the depth reported is 0.
  if (n < 2) return 0;
  unsigned char* bytes = static_cast<unsigned char*>(data);
  int high = n - 1;
  int depth = 0;
  switch (type) {
    case kElementDouble:
      // The outermost call counts as depth 1.
      QuickSortPaired<double>(bytes, 0, high, positions, 1, &depth);
      break;
    case kElementFloat:
      QuickSortPaired<float>(bytes, 0, high, positions, 1, &depth);
      break;
    case kElementInt:
      QuickSortPaired<int32_t>(bytes, 0, high, positions, 1, &depth);
      break;
    case kElementUInt:
      QuickSortPaired<uint32_t>(bytes, 0, high, positions, 1, &depth);
      break;
    case kElementInt2:
      QuickSortPaired<int16_t>(bytes, 0, high, positions, 1, &depth);
      break;
    case kElementUInt2:
      QuickSortPaired<uint16_t>(bytes, 0, high, positions, 1, &depth);
      break;
    case kElementInt1:
      QuickSortPaired<int8_t>(bytes, 0, high, positions, 1, &depth);
      break;
    case kElementUInt1:
      QuickSortPaired<uint8_t>(bytes, 0, high, positions, 1, &depth);
      break;
    // Any other type leaves the keys unsorted, with the positions numbered in order.
    default:
      break;
  }
  return depth;
}

SPECIALOUTCOME RunSort2(const SPECIALCALL& call) {
  ARRAYS arrays{call, {}};
  ARRAYARGUMENT keys, positions;
  if (!arrays.Get(0, true, &keys)) return arrays.failure;
  // The positions' element type is checked ahead of Get, so a wrong type is reported as such
  // rather than as an allocation fault.
  if (!ReadArrayArgument(call, 1, &positions)) return ArrayFailure(0, kArrayNotAllocated);
  if (positions.array != nullptr && positions.array->elementType != kElementInt) {
    return BuiltinFailure(kSort2PositionsNotInt);
  }
  if (!arrays.Get(1, true, &positions)) return arrays.failure;
  if (arrays.Type(positions) != kElementInt) return BuiltinFailure(kSort2PositionsNotInt);
  int n = keys.extent;
  // The positions array must hold at least one entry per key.
  if (positions.extent < n) return BuiltinFailure(kSort2PositionsTooShort);
  if (n == 0) return kGoOn;
  // The positions are written through an int view of the (aligned) block.
  SortPaired(n, reinterpret_cast<int*>(positions.data), arrays.Type(keys), keys.data, call.language->index_base);
  return kGoOn;
}

// ---------------------------------------------------------------- the registered routines

int BuiltinInvert(int code, CALLFRAME* frame, CALLSTATE* state, int instruction) {
  // code is passed on so that a built-in error is recorded under this routine's code; the return
  // is 1 when the outcome stops the activation, 0 otherwise.
  SPECIALCALL call = SpecialCallOf(frame, state, instruction);
  return FinishSpecialCall(call, code, RunInvert(call));
}

int BuiltinSize(int code, CALLFRAME* frame, CALLSTATE* state, int instruction) {
  SPECIALCALL call = SpecialCallOf(frame, state, instruction);
  return FinishSpecialCall(call, code, RunSize(call));
}

int BuiltinSize2(int code, CALLFRAME* frame, CALLSTATE* state, int instruction) {
  SPECIALCALL call = SpecialCallOf(frame, state, instruction);
  return FinishSpecialCall(call, code, RunSize2(call));
}

int BuiltinFind(int code, CALLFRAME* frame, CALLSTATE* state, int instruction) {
  SPECIALCALL call = SpecialCallOf(frame, state, instruction);
  // Find and Hist get the code too, since 87 and 89 select their second variants.
  return FinishSpecialCall(call, code, RunFind(call, code));
}

int BuiltinHist(int code, CALLFRAME* frame, CALLSTATE* state, int instruction) {
  SPECIALCALL call = SpecialCallOf(frame, state, instruction);
  return FinishSpecialCall(call, code, RunHist(call, code));
}

int BuiltinReadArray(int code, CALLFRAME* frame, CALLSTATE* state, int instruction) {
  SPECIALCALL call = SpecialCallOf(frame, state, instruction);
  // ReadArray2 is code 91, which reads the count argument.
  return FinishSpecialCall(call, code, RunReadArray(call, code));
}

int BuiltinSort(int code, CALLFRAME* frame, CALLSTATE* state, int instruction) {
  SPECIALCALL call = SpecialCallOf(frame, state, instruction);
  return FinishSpecialCall(call, code, RunSort(call));
}

int BuiltinSort2(int code, CALLFRAME* frame, CALLSTATE* state, int instruction) {
  SPECIALCALL call = SpecialCallOf(frame, state, instruction);
  return FinishSpecialCall(call, code, RunSort2(call));
}
