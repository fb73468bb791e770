// Exponential deviates (free paths in mean free paths) by the ziggurat method
// of G. Marsaglia and W. W. Tsang ("The ziggurat method for generating random
// variables", J. Stat. Softw. 5 (2000) 8): the density exp(-x) covered by 255
// rectangles of equal area and a base strip of the same area that holds the
// tail. One draw names a layer (its top 8 bits) and a place across it (its
// low 16 bits); a place under the next layer up lies under the density and is
// taken at once, as about 99 draws in 100 are. The rest go through the
// layer's wedge or the tail beyond x = R, where the exponential's lack of
// memory gives R plus a deviate of its own. Against -ln u this spares the
// logarithm and one of the two draws of a fine u.
#pragma once

#include <cstdint>

#include "core/fast_math.h"
#include "core/hostdevice.h"
#include "core/randgen.h"

namespace exponential_draw {

constexpr int kLayerBits = 8;
constexpr int kLayers = 1 << kLayerBits;
constexpr int kPlaceBits = 24 - kLayerBits;  // a RANMAR draw has 24 bits
constexpr double kPlaces = 1 << kPlaceBits;
// The right edge of the base strip's rectangle and the common area of the
// layers for 256 layers (Marsaglia and Tsang).
constexpr double kTailStart = 7.69711747013104972;
constexpr double kLayerArea = 3.949659822581572e-3;

// exp(x) for 0 <= x <= 8 by its series, whose terms are all positive:
// within a few units in the last place.
constexpr double SeriesExp(double x) {
  double term = 1.0, sum = 1.0;
  for (int n = 1; n < 60; ++n) {
    term *= x / n;
    sum += term;
  }
  return sum;
}

// ln y for 0 < y <= 1: 1 / y halved to m in [1, 2) k times, and
// ln m = 2 atanh((m - 1) / (m + 1)).
constexpr double SeriesLog(double y) {
  double m = 1.0 / y;
  int k = 0;
  while (m >= 2.0) {
    m *= 0.5;
    ++k;
  }
  const double u = (m - 1.0) / (m + 1.0);
  double power = u, sum = 0.0;
  for (int n = 0; n < 40; ++n) {
    sum += power / (2 * n + 1);
    power *= u * u;
  }
  return -(k * 0.693147180559945309417 + 2.0 * sum);
}

// Layer 0 is the base strip (width kLayerArea / exp(-R), the tail's share
// included); layers 1..255 have right edges x_i rising from the top layer to
// x_255 = R and span exp(-x_i) to exp(-x_(i-1)) in height, x_0 = 0.
struct TABLE {
  double width[kLayers];     // the layer's width / 2^16: one place's width
  double height[kLayers];    // exp(-x_i); 1 for the top of layer 1
  uint32_t inside[kLayers];  // places below it lie left of x_(i-1) (of R in the base strip)
};

// A place's centre, (j + 1/2) widths, is left of the edge for j below this.
constexpr uint32_t PlacesLeftOf(double edgeOverWidth) {
  const double last = edgeOverWidth * kPlaces - 0.5;
  if (!(last > 0.0)) return 0;  // the top layer, whose left edge is 0
  const uint32_t whole = static_cast<uint32_t>(last);
  return static_cast<double>(whole) < last ? whole + 1 : whole;
}

constexpr TABLE MakeTable() {
  TABLE t{};
  const double baseWidth = kLayerArea * SeriesExp(kTailStart);
  t.width[0] = baseWidth / kPlaces;
  t.inside[0] = PlacesLeftOf(kTailStart / baseWidth);
  t.height[0] = 1.0;
  double right = kTailStart;
  for (int i = kLayers - 1; i >= 1; --i) {
    const double falling = 1.0 / SeriesExp(right);
    const double left = i > 1 ? -SeriesLog(kLayerArea / right + falling) : 0.0;
    t.width[i] = right / kPlaces;
    t.height[i] = falling;
    t.inside[i] = PlacesLeftOf(left / right);
    right = left;
  }
  return t;
}

inline constexpr TABLE kTable = MakeTable();
TQ_DEVICE_COPY(TABLE, kTable)

// A place of a layer and the deviate x it stands for; accepted when it lies
// left of the next layer up.
struct PLACE {
  uint32_t layer;
  double x;
  bool inside;
};

// A draw is a multiple of 2^-24 in [0, 1): 24 exact bits.
TQ_CPU_GPU inline uint32_t DrawBits(CRandGen& rng) { return static_cast<uint32_t>(rng.RandomUniform() * 16777216.0); }

TQ_CPU_GPU inline PLACE PlaceOfBits(uint32_t bits) {
  const TABLE& table = TQ_TABLE(kTable);
  const uint32_t layer = bits >> kPlaceBits;
  const uint32_t place = bits & (static_cast<uint32_t>(kPlaces) - 1);
  return PLACE{layer, (static_cast<double>(place) + 0.5) * table.width[layer], place < table.inside[layer]};
}

// The draws after a place outside the next layer up: the tail beyond R from
// the base strip, the wedge's test in another layer, and new places after a
// rejection. Out of line on the host: about one draw in a hundred comes here.
// It takes the draw's bits, not its place, which would go through memory.
TQ_HOST_NOINLINE TQ_CPU_GPU inline double DrawBeyondInnerPlace(CRandGen& rng, uint32_t bits) {
  const TABLE& table = TQ_TABLE(kTable);
  PLACE p = PlaceOfBits(bits);
  for (;;) {
    if (p.layer == 0) return kTailStart - FastLogOfDraw(rng.random2());
    const double y = table.height[p.layer] + rng.random() * (table.height[p.layer - 1] - table.height[p.layer]);
    if (y < FastExp(-p.x)) return p.x;
    p = PlaceOfBits(DrawBits(rng));
    if (p.inside) return p.x;
  }
}

}  // namespace exponential_draw

// An exponential deviate of mean 1 from the generator: one draw in the common
// case (the random order of -ln u of random2 is not kept).
TQ_CPU_GPU inline double ExponentialDraw(CRandGen& rng) {
  using namespace exponential_draw;
  const uint32_t bits = DrawBits(rng);
  const PLACE p = PlaceOfBits(bits);
  return p.inside ? p.x : DrawBeyondInnerPlace(rng, bits);
}
