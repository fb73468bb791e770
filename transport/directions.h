// Direction sampling and turning. Directions are momentum vectors: each
// function takes the length that its result must have (p c in eV, or 1 for a
// unit vector), so a turn and a change of momentum are one step. The worker's
// generator is passed explicitly.
#pragma once

#include <cmath>

#include "core/fast_math.h"
#include "core/hostdevice.h"
#include "core/physical_constants.h"
#include "core/randgen.h"
#include "core/vector.h"
#include "geometry/frames.h"

// Isotropic direction of the given length, with the y axis as polar axis:
// mu = 1 - 2 xi1 uniform on (-1, 1), phi = 2 pi xi2.
TQ_CPU_GPU inline VECTOR Isotropic(CRandGen& rng, double length) {
  const double mu = 1.0 - 2.0 * rng.random();
  const double phi = kTwoPi * rng.random();
  const double transverse = sqrt(1.0 - mu * mu) * length;
  double c, s;
  FastCosSin(phi, &c, &s);
  return Init(transverse * s, mu * length, transverse * c);
}

TQ_CPU_GPU inline void Isotropic(CRandGen& rng, PARTICLECOORD* pc, double length) { pc->dir = Isotropic(rng, length); }

// Density of the cosine of an isotropic direction about any axis.
inline double IsotropicCosineDensity(double mu) { return mu >= -1.0 && mu <= 1.0 ? 0.5 : 0.0; }

// The turn of d = (a, b, h) about its component h as polar axis, in the
// frame e1 = (b, -a, 0) / rho, e2 = (a h, b h, -rho^2) / (rho |d|) with
// rho^2 = a^2 + b^2: the result (length mu) d / |d| + (length sin theta)
// (c e1 + s e2), with the common factors taken out of the frame, so that one
// division and one square root give length sin theta / rho.
struct TURNEDCOMPONENTS {
  double a, b, h;
};

TQ_CPU_GPU inline TURNEDCOMPONENTS TurnAboutThirdComponent(double a, double b, double h, double length,
                                                           double invLength, double mu, double c, double s) {
  const double rho2 = a * a + b * b;
  const double along = length * invLength * mu;
  // (length / rho)^2 and s / |d| need only the old direction and the
  // azimuth and are ready before mu, which comes last (from the collision's
  // tables): after mu the new direction waits for the root and a few
  // products, not for a division as well.
  const double scale2 = length * length / rho2;
  const double sPerLength = s * invLength;
  const double across = sqrt((1.0 - mu) * (1.0 + mu) * scale2);  // length sin theta / rho
  const double inPlane = across * c;
  const double outOfPlane = across * sPerLength;
  const double radial = along + outOfPlane * h;
  return TURNEDCOMPONENTS{radial * a + inPlane * b, radial * b - inPlane * a, along * h - outOfPlane * rho2};
}

// Turns the direction d by the polar cosine mu and the azimuth whose cosine
// and sine are c and s, and gives the result the length `length`; invLength
// is 1 / |d|. The local frame is built about the z axis when |d_y| >= |d| / 2
// and about the y axis otherwise (the same frame with the components taken
// in the order z, x, y), so that the transverse length rho is never below
// |d| / 2.
TQ_CPU_GPU inline VECTOR NonIsotropicByCosSin(VECTOR d, double length, double invLength, double mu, double c,
                                              double s) {
  const bool aboutZ = fabs(d.y) * invLength >= 0.5;
  const TURNEDCOMPONENTS t =
      TurnAboutThirdComponent(aboutZ ? d.x : d.z, aboutZ ? d.y : d.x, aboutZ ? d.z : d.y, length, invLength, mu, c, s);
  return aboutZ ? Init(t.a, t.b, t.h) : Init(t.b, t.h, t.a);
}

// The same with the azimuth phi in radians.
TQ_CPU_GPU inline VECTOR NonIsotropic(VECTOR d, double length, double invLength, double mu, double phi) {
  double c, s;
  FastCosSin(phi, &c, &s);
  return NonIsotropicByCosSin(d, length, invLength, mu, c, s);
}

// The same with the azimuth 2 pi turns, turns in [0, 1] (a uniform draw).
TQ_CPU_GPU inline VECTOR NonIsotropicByTurns(VECTOR d, double length, double invLength, double mu, double turns) {
  double c, s;
  FastCosSinOfTurns(turns, &c, &s);
  return NonIsotropicByCosSin(d, length, invLength, mu, c, s);
}

TQ_CPU_GPU inline void NonIsotropic(PARTICLECOORD* pc, double length, double invLength, double mu, double phi) {
  pc->dir = NonIsotropic(pc->dir, length, invLength, mu, phi);
}

// Unit direction in a cone about the local z axis whose half-angle alpha has
// 1 - cos alpha = coneOneMinusCos, rotated into the global frame by the
// row-major matrix Q: w = 1 - mu uniform on [0, 1 - cos alpha], phi uniform on
// [0, 2 pi). The sine sqrt(w (2 - w)) is taken from w, not from mu, so that a
// cone whose 1 - cos alpha is a few ulps of 1 or less (below about 1e-5
// degree) spreads over its angles instead of falling on a few rings or onto
// its axis.
TQ_CPU_GPU inline VECTOR ConeDirection(CRandGen& rng, double coneOneMinusCos, const double* Q) {
  const double w = rng.random() * coneOneMinusCos;
  const double phi = kTwoPi * rng.random();
  const double s = sqrt(w * (2.0 - w));
  VECTOR global;
  RotateVector(&global, Q, Init(s * cos(phi), s * sin(phi), 1.0 - w));
  return global;
}

// Density of the cosine of a cone direction about the cone's axis.
inline double ConeCosineDensity(double mu, double coneCos) {
  return mu >= coneCos && mu <= 1.0 ? 1.0 / (1.0 - coneCos) : 0.0;
}
