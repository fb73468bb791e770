// The ARRAYS block: shapes, strides, initial values and their conversion to
// the element types, the index base, and every message with the line where
// it is found.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>

#include "language/arrays.h"
#include "language/compiler.h"
#include "tests/language/language_test_support.h"

namespace {

// Declares ARRAYS blocks through a LanguageSession and checks what the language then holds: the
// arrays table with each array's name, type, dimensions, strides, element count, byte size and raw
// data, the index base, and the count of declared arrays. DeclareArrays returns -1 when the block
// is accepted, and otherwise the 0-based line where its message is found, so each test checks that
// value before it reads the table. The Element and StoredValue helpers read raw element bytes back
// as typed values. That lets the conversions done by the declarations and by StoreElement be
// compared as doubles. ArrayMemorySize and AddArray are also called directly, to probe the size
// limits and the table capacity without building huge blocks.
template <typename T>
T Element(const void* data, int i) {
  T value;
  // Copying the bytes into a local with memcpy reads an element from a buffer of any alignment
  // without breaking aliasing rules. Element i starts i * sizeof(T) bytes in, so for double,
  // element 3 occupies bytes 24 to 31.
  std::memcpy(&value, static_cast<const char*>(data) + i * sizeof(T), sizeof value);
  return value;
}

template <typename T>
T Element(const ARRAYINFO& array, int i) {
  // Reads from the array's data block, which holds its elements in memory order, with the last
  // index varying fastest, as the strides 4 and 1 of a[3, 4] show.
  return Element<T>(array.data, i);
}

// The element of the given type at data, widened to double.
double StoredValue(int elementType, const void* data) {
  // Each type code selects the C type that holds the element. Its bytes are read at offset 0 and
  // widened to double, which is exact for float and for every integer width listed.
  switch (elementType) {
    case kElementDouble:
      return Element<double>(data, 0);
    case kElementFloat:
      return Element<float>(data, 0);
    case kElementInt:
      return Element<int32_t>(data, 0);
    case kElementUInt:
      return Element<uint32_t>(data, 0);
    case kElementInt2:
      return Element<int16_t>(data, 0);
    case kElementUInt2:
      return Element<uint16_t>(data, 0);
    case kElementInt1:
      return Element<int8_t>(data, 0);
    case kElementUInt1:
      return Element<uint8_t>(data, 0);
    default:
      // An unknown type code yields NaN, which compares unequal to every value, so a test that
      // reaches it fails rather than passing by chance.
      return std::nan("");
  }
}

// The first element of an array, widened to double.
double StoredValue(const ARRAYINFO& array) { return StoredValue(array.elementType, array.data); }

}  // namespace

TEST(ArraysBlock, ShapeStridesAndZeroedElements) {
  LanguageSession session;
  // -1 means the block was accepted; a fault would return the line of its message instead.
  ASSERT_EQ(session.DeclareArrays("double a[3, 4]"), -1);
  const ARRAYINFO& a = session.language->arrays[0];
  EXPECT_STREQ(a.name, "a");
  EXPECT_EQ(a.dimensionCount, 2);
  EXPECT_EQ(a.dimensions[0], 3);
  EXPECT_EQ(a.dimensions[1], 4);
  // Strides count elements, not bytes: one step in the first index skips a whole row of 4, while
  // the last index is contiguous.
  EXPECT_EQ(a.strides[0], 4);
  EXPECT_EQ(a.strides[1], 1);
  EXPECT_EQ(a.elementCount, 12);
  // 12 elements of 8 bytes make 96 bytes, and every element starts at 0.0 when the block gives no
  // initializers.
  EXPECT_EQ(a.byteSize, 96);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(Element<double>(a, i), 0.0);
  EXPECT_EQ(session.language->nDeclaredArrays, 1);
  // With no INDEX_BASE keyword in the block, the index base is 1.
  EXPECT_EQ(session.language->index_base, 1);
}

TEST(ArraysBlock, InitialValuesInMemoryOrderOverSeveralLines) {
  LanguageSession session;
  // Dimensions may be separated by a space as well as a comma, and an initializer list may span
  // lines and hold // comments. A comma after a list starts another array of the same type, and a
  // new name may follow a closed list on the same line.
  ASSERT_EQ(session.DeclareArrays("int m[2 3] = {1, 2, 3, 4}\n"
                                  "double a[2] = {1,  // the list goes on\n"
                                  "  2} , b[3]\n"
                                  "float f[3] = {,1.5,,} double2[1] = { }"),
            -1);
  const std::vector<ARRAYINFO>& arrays = session.language->arrays;
  ASSERT_EQ(arrays.size(), 5u);
  // Four initializers fill m in memory order, which is m[1,1], m[1,2], m[1,3] and m[2,1] with
  // index base 1, and the two remaining elements stay 0.
  const int expected[] = {1, 2, 3, 4, 0, 0};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(Element<int32_t>(arrays[0], i), expected[i]) << i;
  EXPECT_EQ(Element<double>(arrays[1], 0), 1.0);
  EXPECT_EQ(Element<double>(arrays[1], 1), 2.0);
  EXPECT_STREQ(arrays[2].name, "b");
  EXPECT_EQ(arrays[2].elementCount, 3);
  EXPECT_EQ(Element<float>(arrays[3], 0), 1.5f);  // positions without a number store nothing
  // Only one number was given in the list, so element 1 keeps its zero even though it follows 1.5
  // in memory.
  EXPECT_EQ(Element<float>(arrays[3], 1), 0.0f);
  // A type keyword joined to other characters is read as a name, so double2 is one more float
  // array after f.
  EXPECT_STREQ(arrays[4].name, "double2");
  EXPECT_EQ(arrays[4].elementType, kElementFloat);
}

// Each case declares "<type> x<k>[1] = {<value>}" and reads the element back;
// the integer types keep the low bits of the integer part at any magnitude.
TEST(ArraysBlock, ConversionsToTheElementTypes) {
  struct Case {
    const char* type;
    const char* value;
    double expected;  // the stored element, widened to double
  };
  // Integer types truncate toward zero, then keep the value modulo 2 to the power of their bit
  // width. For example, 3e9 - 2^32 = -1294967296 for int, 70000 - 65536 = 4464 for int2 and uint2,
  // 200 - 256 = -56 for int1, and -1.7 truncates to -1, which becomes 255 for uint1. For 1e20 as
  // int, 10^20 = 2^20 * 5^20 and 5^20 mod 4096 = 1585, which gives 1585 * 2^20 = 1661992960.
  const Case cases[] = {
      {"double", "0.1", 0.1},
      {"float", "0.1", static_cast<double>(0.1f)},
      {"float", "1e300", HUGE_VAL},  // beyond the float range
      {"int", "2.9", 2},
      {"int", "-2.9", -2},
      {"int", "3e9", -1294967296},
      {"int", "4294967297", 1},
      {"int", "-3e9", 1294967296},
      {"int", "1e20", 1661992960},
      {"int", "-1e20", -1661992960},
      {"uint", "-1", 4294967295.0},
      {"uint", "4294967296.5", 0},
      {"uint", "5e9", 705032704},
      {"uint", "18446744073709555712", 4096},  // 2^64 + 4096
      {"int2", "70000", 4464},
      {"int2", "-2.9", -2},
      {"int2", "3e9", 24064},
      {"uint2", "-1", 65535},
      {"uint2", "70000", 4464},
      {"int1", "200", -56},
      {"int1", "-129", 127},
      {"int1", "3e9", 0},
      {"uint1", "300", 44},
      {"uint1", "-1.7", 255},
  };
  std::string declarations;
  for (size_t k = 0; k < std::size(cases); ++k) {
    // One declaration per line, so array k in the table matches case k; case 3, for example,
    // becomes "int x3[1] = {2.9}".
    declarations += std::string(cases[k].type) + " x" + std::to_string(k) + "[1] = {" + cases[k].value + "}\n";
  }
  LanguageSession session;
  ASSERT_EQ(session.DeclareArrays(declarations), -1);
  const std::vector<ARRAYINFO>& arrays = session.language->arrays;
  // Having one array per case shows that every declaration was accepted before any value is
  // compared.
  ASSERT_EQ(arrays.size(), std::size(cases));
  for (size_t k = 0; k < std::size(cases); ++k) {
    // The comparison is exact: each expected value, float's 0.1 included, is the double of the
    // stored element.
    EXPECT_EQ(StoredValue(arrays[k]), cases[k].expected) << cases[k].type << " " << cases[k].value;
  }
}

// An infinity or a NaN has no integer part: an integer element stores 0.
TEST(ArraysBlock, IntegerElementsStoreZeroForInfinitiesAndNaN) {
  // Steps through every type code from kElementInt to kElementUInt1, storing positive infinity,
  // negative infinity and NaN in each.
  for (int type = kElementInt; type <= kElementUInt1; ++type) {
    for (double value : {HUGE_VAL, -HUGE_VAL, std::nan("")}) {
      // All-ones bytes come first, so a 0 read back must have been written by StoreElement. Eight
      // bytes are room enough for any element type read here.
      uint64_t element = ~uint64_t{0};
      StoreElement(type, &element, value);
      EXPECT_EQ(StoredValue(type, &element), 0.0) << "type " << type << " value " << value;
    }
  }
  uint64_t element = 0;
  // A float element keeps negative infinity instead of turning it into 0, unlike the integer types
  // above.
  StoreElement(kElementFloat, &element, -HUGE_VAL);
  EXPECT_EQ(StoredValue(kElementFloat, &element), -HUGE_VAL);
}

TEST(ArraysBlock, IndexBase) {
  LanguageSession zero;
  // Leading spaces, an upper-case keyword and a trailing // comment are all accepted on the
  // INDEX_BASE line, which comes before the first array.
  ASSERT_EQ(zero.DeclareArrays("  INDEX_BASE 0 // first\ndouble a[1]"), -1);
  EXPECT_EQ(zero.language->index_base, 0);
  LanguageSession one;
  // A lower-case keyword with a tab before its value is accepted too.
  ASSERT_EQ(one.DeclareArrays("index_base\t1\ndouble a[1]"), -1);
  EXPECT_EQ(one.language->index_base, 1);
}

TEST(ArraysBlock, SizeLimits) {
  const int32_t twentyDimensions[20] = {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2};
  // Twenty dimensions of 2 give 2^20 = 1048576 elements, and at 8 bytes each that is exactly 8
  // MiB.
  EXPECT_EQ(ArrayMemorySize(8, 20, twentyDimensions).bytes, 8.0 * 1048576);
  const int32_t largest[1] = {2147483647};
  EXPECT_EQ(ArrayMemorySize(1, 1, largest).bytes, 2147483647.0);  // uint1 x[2147483647] is within 2 GB
  const int32_t huge[2] = {2000000000, 2000000000};
  EXPECT_EQ(ArrayMemorySize(8, 2, huge).elements, 4e18);  // formed in double precision

  LanguageSession session;
  // Twenty dimensions are accepted, while twenty-one give the "too many dimensions" message in the
  // Messages test below.
  EXPECT_EQ(session.DeclareArrays("uint1 d[2,2,2,2,2,2,2,2,2,2,2,2,2,2,2,2,2,2,2,2]"), -1);
  EXPECT_EQ(session.language->arrays[0].dimensionCount, 20);
}

TEST(ArraysBlock, TheArrayTableHoldsAtMost8191Arrays) {
  LanguageSession session;
  const int32_t one[1] = {1};
  // AddArray fills the table up to kMaxArrays directly, without a block to parse.
  for (int i = 0; i < kMaxArrays; ++i) {
    ASSERT_EQ(session.language->AddArray(("a" + std::to_string(i)).c_str(), kElementUInt1, 1, one), kArrayAdded);
  }
  std::string message;
  EXPECT_EQ(session.DeclareArrays("\nuint1 last[1]", &message), 1);
  EXPECT_EQ(message, "******** Error: the number of arrays is greater than 8191. ********");
}

// Every message, with the line (counted from 0) where it is found.
TEST(ArraysBlock, Messages) {
  struct Case {
    const char* block;
    int line;
    const char* message;
  } cases[] = {
      {"INDEX_BASE 0\ndouble a[3]\nINDEX_BASE 1", 2,
       "******** The keyword \"INDEX_BASE\" must be the first keyword after the \"ARRAYS\" directive. ********"},
      {"INDEX_BASE 2", 0, "******** The keyword \"INDEX_BASE\" must be followed by 0 or 1. ********"},
      {"INDEX_BASE 0x", 0, "******** The keyword \"INDEX_BASE\" must be followed by 0 or 1. ********"},
      {"INDEX_BASE", 0, "******** The keyword \"INDEX_BASE\" must be followed by 0 or 1. ********"},
      {"INDEX_BASE 1 x", 0,
       "******** Error: the remainder of the line after the directive \"INDEX_BASE 1\" is not empty. ********"},
      {"\nmatrix a[3]", 1,
       "******** Incorrect format of the definition of an array: a new line must start with a keyword, unless it is "
       "inside the list of array initializers. ********"},
      {"double a [3]", 0, "******** Incorrect format of the definition of an array. ********"},
      {"double a", 0, "******** Incorrect format of the definition of an array. ********"},
      {"double 3a[2]", 0, "******** Array name cannot begin with a number. ********"},
      {"double a.b[2]", 0, "******** Array name cannot contain separators or special symbols. ********"},
      {"double sin[2]", 0,
       "******** Error: the name \"sin\" is already used to identify a built-in function. ********"},
      {"double IER[2]", 0, "******** Error: the name \"IER\" is already used to identify a system variable. ********"},
      {"double a[2]\nfloat A[3]", 1, "******** Error: the name \"A\" is already used to identify an array. ********"},
      {"double a[3", 0, "******** Missing right bracket in the definition of array \"a\". ********"},
      {"double a[3,", 0, "******** Missing right bracket in the definition of array \"a\". ********"},
      {"double a[0]", 0, "******** Invalid value of a dimension of array \"a\". ********"},
      {"double a[-5]", 0, "******** Invalid value of a dimension of array \"a\". ********"},
      {"double a[3000000000]", 0, "******** Invalid value of a dimension of array \"a\". ********"},
      {"double a[3x]", 0, "******** Invalid value of a dimension of array \"a\". ********"},
      {"double a[2,]", 0, "******** Invalid value of a dimension of array \"a\". ********"},
      {"uint1 d[1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1]", 0,
       "******** Array \"d\" has too many dimensions. ********"},
      {"double big[50000, 50000]", 0,
       "******** Array \"big\" would require 18.626 GB of memory. Array size cannot exceed 2 GB. ********"},
      {"double a[2] = 1", 0,
       "******** Error: The equality sign in the \"ARRAYS\" block must be followed by the left brace. ********"},
      {"double a[2] = {1, x}", 0, "******** Invalid value of an array \"a\" element. ********"},
      {"double a[2] = {1, nan}", 0, "******** Invalid value of an array \"a\" element. ********"},
      {"double a[2] = {inf}", 0, "******** Invalid value of an array \"a\" element. ********"},
      {"double a[2] = {0x10}", 0, "******** Invalid value of an array \"a\" element. ********"},
      {"float f[2] = {1, 2, 3}", 0, "******** Too many initializers of array \"f\". ********"},
      {"double a[2] = {1,\n2", 2, "******** Error: the list of initializers of array \"a\" is not closed. ********"},
      {"// only a comment\n\n", 3, "******** Error: there are no arrays defined. ********"},
  };
  for (const Case& c : cases) {
    // A fresh session per case keeps names declared in one case from clashing with the next.
    LanguageSession session;
    std::string message;
    EXPECT_EQ(session.DeclareArrays(c.block, &message), c.line) << c.block;
    EXPECT_EQ(message, c.message) << c.block;
  }
}

TEST(ArraysBlock, ANameLongerThanTheFieldIsRefused) {
  LanguageSession session;
  std::string message;
  // The name is one character longer than the field holds, and the message quotes only its first
  // 50 characters.
  std::string name(kArrayNameLength + 1, 'n');
  EXPECT_EQ(session.DeclareArrays("double " + name + "[1]", &message), 0);
  EXPECT_EQ(message, "******** Error: the name of array \"" + name.substr(0, 50) +
                         "\" is longer than 1000 characters. ********");
  // A refused name leaves the table empty.
  EXPECT_EQ(session.language->ArrayCount(), 0);
}

// Arrays declared before a fault stay declared.
TEST(ArraysBlock, ArraysBeforeAFaultStay) {
  LanguageSession session;
  EXPECT_EQ(session.DeclareArrays("double a[2], b[2]\nint c[0]"), 1);
  EXPECT_EQ(session.language->ArrayCount(), 2);
}
