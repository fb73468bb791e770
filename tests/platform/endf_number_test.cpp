// The number of an ENDF-6 field, which the simulator's ENDF reader and the
// auxiliary-data builder share.
#include <gtest/gtest.h>

#include "platform/endf_number.h"

namespace {

// Each text is an 11-character ENDF field; the parser must accept E, e, D or d exponents, a
// sign-only exponent such as "+6", leading or trailing spaces, and read an all-blank field as
// zero.
TEST(ParseEndfNumber, AcceptsEveryFormOfValidFiles) {
  struct CASE {
    const char* text;
    double value;
  } cases[] = {
      {" 1.234567+6", 1.234567e6}, {"-2.5-3     ", -2.5e-3}, {"5.438673E-4", 5.438673e-4}, {" 1.79389D-5", 1.79389e-5},
      {"1.79389D-5 ", 1.79389e-5}, {" 29000.0000", 29000.0}, {" 274896030.", 274896030.0}, {"           ", 0.0},
      {"1.0000E+11 ", 1e11},       {" 1.0000E+11", 1e11},    {" 1.51740E+9", 1.5174e9},    {" 1.5174E+9 ", 1.5174e9},
      {"-.980000000", -0.98},      {" .100000000", 0.1},     {" 1.2345d+12", 1.2345e12},   {"  -7.1e-3  ", -7.1e-3},
  };
  for (const CASE& c : cases) {
    // Starting from -99.0 shows that the parser wrote the value for every case.
    double v = -99.0;
    EXPECT_TRUE(ParseEndfNumber(c.text, 11, &v)) << c.text;
    EXPECT_EQ(v, c.value) << c.text;
  }
  // Letters or a second decimal point make the parse fail.
  for (const char* text : {"  abc      ", " 1.2.3     "}) {
    double v = 0.0;
    EXPECT_FALSE(ParseEndfNumber(text, 11, &v)) << text;
  }
}

}  // namespace
