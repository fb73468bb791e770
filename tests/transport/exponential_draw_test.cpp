// The ziggurat's exponential deviates: layers of equal area that close at the
// top of the density, the density over the body, and the tail far beyond the
// base strip's edge.
#include "transport/exponential_draw.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/support/chisquare.h"

namespace {

using namespace exponential_draw;

double RightEdge(int layer) { return kTable.width[layer] * kPlaces; }

TEST(ExponentialDraw, LayersHaveEqualAreasAndCloseAtTheTop) {
  // The base strip: the rectangle up to R and the tail beyond it.
  EXPECT_NEAR(RightEdge(0) * std::exp(-kTailStart), kLayerArea, 1e-15);
  EXPECT_NEAR(kTailStart * std::exp(-kTailStart) + std::exp(-kTailStart), kLayerArea, 1e-15);
  for (int i = 1; i < kLayers; ++i) {
    EXPECT_NEAR(kTable.height[i], std::exp(-RightEdge(i)), 1e-15) << "layer " << i;
    EXPECT_NEAR(RightEdge(i) * (kTable.height[i - 1] - kTable.height[i]), kLayerArea, 1e-13) << "layer " << i;
  }
  // The top layer's height reaches exp(0) = 1 where the table sets it.
  EXPECT_NEAR(kLayerArea / RightEdge(1) + std::exp(-RightEdge(1)), 1.0, 1e-12);
}

TEST(ExponentialDraw, DeviatesFollowTheExponentialDensityIntoTheFarTail) {
  const int seeds[][2] = {{1802, 9373}, {31328, 30081}};
  for (const auto& seed : seeds) {
    CRandGen rng;
    rng.RandomInitialise(seed[0], seed[1]);
    const int n = 20000000;
    std::vector<double> body, beyondTen;
    body.reserve(400000);
    for (int k = 0; k < n; ++k) {
      const double x = ExponentialDraw(rng);
      ASSERT_GT(x, 0.0);
      if (k < 400000) body.push_back(x);
      if (x > 10.0) beyondTen.push_back(x - 10.0);
    }
    const auto cdf = [](double x) { return x < 0.0 ? 0.0 : -std::expm1(-x); };
    const CHISQUARERESULT b = ChiSquareAgainstCdf(body, cdf, 0.0, 10.0, 400);
    EXPECT_TRUE(ChiSquarePasses(b, 4)) << "body, seeds " << seed[0] << ": " << Describe(b);
    // Beyond 10 mean free paths (e^-10 of the draws), the excess is again
    // exponential.
    const double expected = n * std::exp(-10.0);
    EXPECT_NEAR(static_cast<double>(beyondTen.size()), expected, 4.0 * std::sqrt(expected));
    const CHISQUARERESULT t = ChiSquareAgainstCdf(beyondTen, cdf, 0.0, 6.0, 12);
    EXPECT_TRUE(ChiSquarePasses(t, 4)) << "tail, seeds " << seed[0] << ": " << Describe(t);
  }
}

}  // namespace
