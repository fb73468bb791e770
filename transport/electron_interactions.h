// Samplers of the electron and positron interactions, shared by the CPU
// workers and the device: elastic deflection (tabulated distributions, the
// Wentzel law that carries a table across a wide energy gap, and the screened
// Rutherford small-angle law), bremsstrahlung photon energy and angle,
// knock-on energy of electroionization and the binary-collision kinematics.
// Tabulated quantities are sampled at the two grid energies around E with one
// random number and interpolated in a variable that scales with energy.
// Closed-form samplers have their densities beside them.
#pragma once

#include <cmath>
#include <cstdint>

#include "core/elem.h"
#include "core/fast_math.h"
#include "core/hostdevice.h"
#include "core/physical_constants.h"
#include "transport/lookup.h"

// Interpolation weight of E in [e0, e1], held to [0, 1] outside the grid.
TQ_CPU_GPU inline double GridFraction(double E, double e0, double e1) {
  if (!(e1 > e0)) return 0.0;
  const double f = (E - e0) / (e1 - e0);
  return f < 0.0 ? 0.0 : (f > 1.0 ? 1.0 : f);
}

// Grid interval of E on a grid of n energies (n >= 2), through its index.
template <typename Index>
TQ_CPU_GPU inline int16_t EnergyInterval(double E, const double* grid, int16_t n, const Index& index) {
  return n < 2 ? int16_t{0} : FindIndexed(E, grid, n, index, static_cast<int16_t>(n / 2));
}

// Families of element energy grids in a worker's remembered intervals
// (GRIDSPOT): elastic, excitation, and the ionization subshells from
// kSpotIonization on.
constexpr int32_t kSpotElastic = 0;
constexpr int32_t kSpotExcitation = 1;
constexpr int32_t kSpotIonization = 2;

TQ_CPU_GPU inline int32_t GridSpotKey(int32_t element, int32_t family) { return element * kMaxSections + family; }

// Interval of E on an element's energy grid of n points through the worker's
// remembered intervals `spots`: the remembered one while it holds E, else the
// index lookup (EnergyInterval), remembered with the logarithm of its width.
// Within an interval of positive width the lookup gives that interval, so
// the result is EnergyInterval's.
// RefillSpot is the lookup on a miss: out of line on the host, where most
// calls hit and the callers then keep fewer registers.
template <typename Index>
TQ_HOST_NOINLINE TQ_CPU_GPU inline void RefillSpot(GRIDSPOT& s, int32_t key, double E, const double* grid, int16_t n,
                                                   const Index& index) {
  s.key = key;
  s.i = EnergyInterval(E, grid, n, index);
  if (n < 2) {
    s.lo = 1.0;
    s.hi = 0.0;
    s.invLnWidth = 0.0;
    return;
  }
  s.lo = grid[s.i];
  s.hi = grid[s.i + 1];
  s.invLnWidth = s.hi > s.lo && s.lo > 0.0 ? 1.0 / FastLog(s.hi / s.lo) : 0.0;
}

template <typename Index>
TQ_CPU_GPU inline const GRIDSPOT& SpotInterval(GRIDSPOT* spots, int32_t key, double E, const double* grid, int16_t n,
                                               const Index& index) {
  GRIDSPOT& s = spots[key & (kGridSpots - 1)];
  if (s.key != key || !(E >= s.lo && E < s.hi)) RefillSpot(s, key, E, grid, n, index);
  return s;
}

// ---- Elastic scattering -------------------------------------------------

// Screening parameter of the small-angle law (Moliere-type screened
// Rutherford): eta = A / (pc)^2 (1.13 + B (1 + (m c^2 / pc)^2) sqrt(E / (E + m c^2))),
// A and B the element's constants (screeningEta0, screeningCoulomb).
TQ_CPU_GPU inline double ScreeningEta(double A, double B, double E, double restEn) {
  const double pc2 = E * (E + 2.0 * restEn);
  return A / pc2 * (1.13 + B * (1.0 + restEn * restEn / pc2) * sqrt(E / (E + restEn)));
}

// Cosine in the small-angle range 1 - mu <= 10^-6 from the screened Rutherford
// density p(mu) ~ 1 / (1 - mu + eta)^2, by inversion with r in [0, 1);
// kappa = eta (10^6 eta + 1).
TQ_CPU_GPU inline double SmallAngleCosine(double r, double eta, double kappa) {
  return 1.0 - eta * r * eta / (kappa - eta * r);
}

// Normalised density of SmallAngleCosine on [1 - 10^-6, 1].
inline double SmallAngleCosineDensity(double mu, double eta) {
  const double t = 1.0 - mu;
  if (t < 0.0 || t > kSmallAngleWidth) return 0.0;
  return (1e6 * eta + 1.0) * eta / ((t + eta) * (t + eta));
}

// ---- Wentzel (screened Rutherford) law over t = 1 - mu in [0, 2]:
// p(t) = eta (eta + 2) / (2 (t + eta)^2), eta the screening parameter.

TQ_CPU_GPU inline double WentzelCdf(double t, double eta) { return (eta + 2.0) * t / (2.0 * (t + eta)); }

TQ_CPU_GPU inline double WentzelQuantile(double F, double eta) { return 2.0 * eta * F / (eta + 2.0 - 2.0 * F); }

// Carries t from the law of eta0 onto the law of eta at the same cumulative
// probability: an exact Wentzel distribution becomes the other exactly, and a
// measured one keeps its departures from the law (Mott factor, structure).
TQ_CPU_GPU inline double WentzelMap(double t, double eta0, double eta) {
  return WentzelQuantile(WentzelCdf(t, eta0), eta);
}

// Mean of t under the law: eta (eta + 2)/2 ln(1 + 2/eta) - eta.
inline double WentzelMeanT(double eta) { return 0.5 * eta * (eta + 2.0) * std::log1p(2.0 / eta) - eta; }

// Weight of E in [e0, e1] in ln E, held to [0, 1].
TQ_CPU_GPU inline double LogGridFraction(double E, double e0, double e1) {
  if (!(e1 > e0) || !(E > e0) || !(e0 > 0.0)) return 0.0;
  if (E >= e1) return 1.0;
  return FastLog(E / e0) * (1.0 / FastLog(e1 / e0));  // as LogGridFractionIn takes it
}

// The same on a remembered interval [lo, hi), with its ln(hi / lo). A
// positive invLnWidth stands for hi > lo > 0 (SpotInterval sets it so).
TQ_CPU_GPU inline double LogGridFractionIn(double E, const GRIDSPOT& spot) {
  if (!(spot.invLnWidth > 0.0) || !(E > spot.lo)) return 0.0;
  if (E >= spot.hi) return 1.0;
  return FastLog(E / spot.lo) * spot.invLnWidth;
}

// ---- Tabulated elastic distributions --------------------------------------

// One distribution set of an element (per grid energy: cosines, densities,
// cumulative probabilities, inverse slopes, counts, median intervals and,
// when not null, the cumulative indexes), with its wide-interval model.
struct ELASTICSET {
  const REL<double>* cos;
  const REL<double>* pdf;
  const REL<double>* cum;
  const REL<double>* slope;
  const int16_t* n;
  const int16_t* median;
  const ELEMINDEX* cumIndex;  // null: halving search from the median
  const double* modelEta0;
  const double (*modelLnEta)[kElasticModelPoints];
  const float* quantileLnT;  // null: none made (the tables above are searched)
  int32_t quantileSmooth;    // the density within an interval they were made with
};

TQ_CPU_GPU inline ELASTICSET ElectronElasticSet(const Elem& el) {
  return ELASTICSET{el.elasticCos,
                    el.elasticPdf,
                    el.elasticCum,
                    el.elasticSlope,
                    el.elasticN,
                    el.elasticMedian,
                    el.elasticCumIndex,
                    el.elasticModelEta0[0],
                    el.elasticModelLnEta[0],
                    el.elasticQuantileLnT[0].get(),
                    el.elasticQuantileSmooth};
}

TQ_CPU_GPU inline ELASTICSET PositronElasticSet(const Elem& el) {
  return ELASTICSET{el.elasticCosPositron,
                    el.elasticPdfPositron,
                    el.elasticCumPositron,
                    el.elasticSlopePositron,
                    el.elasticNPositron,
                    el.elasticMedianPositron,
                    nullptr,
                    el.elasticModelEta0[1],
                    el.elasticModelLnEta[1],
                    el.elasticQuantileLnT[1].get(),
                    el.elasticQuantileSmooth};
}

// Set 0 (electrons) or 1 (partial-wave positrons) of an element.
TQ_CPU_GPU inline ELASTICSET ElasticSet(const Elem& el, int setIndex) {
  return setIndex == 1 ? PositronElasticSet(el) : ElectronElasticSet(el);
}

// ---- Quantile tables of the elastic distributions ---------------------------
//
// The exact draw searches the cumulative table of each of the two grid
// energies around E and inverts the density there, and the interpolation in
// ln E then takes a logarithm and an exponential: about 600 instructions for
// half of all electron collisions. The set-up draws every distribution once
// at fixed probabilities (core/elem.h) and keeps ln t there; a collision then
// finds its place among them from the bits of its probability, interpolates
// ln t linearly between two nodes of each table and in ln E between the
// tables, and takes one exponential. The nodes follow q = min(r, 1 - r)
// geometrically by octaves and linearly within one, which resolves both the
// forward peak (t about proportional to 1 - r) and the backward tail (r about
// proportional to the distance from t = 2) down to the generator's finest
// step of 2^-24 (transport/lookup.h). A draw beyond the last octave takes
// the exact path.

// How far ln t between two nodes may depart from the exact draw: the set-up
// checks three points of every step and refines a step that departs further
// (core/indexdata.h); a sub-step that still departs is marked (ln t not a
// number), so that its draws take the exact path.
constexpr double kElasticQuantileLnTTolerance = 5e-4;

// Cosine of table e of the set at probability r.
// memo, when given, keeps the logarithm that an index takes of r.
TQ_ALWAYS_INLINE TQ_CPU_GPU inline double ElasticCosineAt(double r, const ELASTICSET& set, int e, int quadratic,
                                                          LOGMEMO* memo = nullptr) {
  int16_t interval = 0;
  const double* cos = set.cos[e].table();
  const double* pdf = set.pdf[e].table();
  const double* cum = set.cum[e].table();
  const double* slope = set.slope[e].table();
  if (set.cumIndex != nullptr)
    return ValueFromProbIndexed(r, cos, pdf, cum, slope, &set.cumIndex[e], set.n[e], set.median[e], quadratic, interval,
                                memo);
  return ValueFromProb(r, cos, pdf, cum, slope, set.n[e], set.median[e], quadratic, interval);
}

// Grid interval of E among the element's elastic energies.
TQ_CPU_GPU inline int16_t ElasticEnergyInterval(const Elem& el, double E) {
  return EnergyInterval(E, el.elasticEnergy, el.elasticNE, el.elasticEnergyIndex);
}

// Screening parameter of the Wentzel law at weight w in ln E of the wide
// interval i, interpolated in ln eta between the set's model points.
TQ_CPU_GPU inline double ElasticModelEta(const ELASTICSET& set, int16_t i, double w) {
  const double x = w * (kElasticModelPoints - 1);
  int k = static_cast<int>(x);
  if (k > kElasticModelPoints - 2) k = kElasticModelPoints - 2;
  const double* lnEta = set.modelLnEta[i];
  return FastExp(lnEta[k] + (x - k) * (lnEta[k + 1] - lnEta[k]));
}

// The place of E on the elastic grid of a set. In a wide interval the
// screening parameter at E is interpolated in ln E between the model points.
// ElasticPointOn takes the interval i of E and its weight w in ln E.
TQ_CPU_GPU inline ELASTICPOINT ElasticPointOn(const ELASTICSET& set, int16_t i, double w) {
  ELASTICPOINT p{};
  p.i = i;
  p.w = w;
  p.eta0 = set.modelEta0[p.i];
  p.wide = p.w > 0.0 && p.w < 1.0 && p.eta0 > 0.0;
  p.blendRows = p.w > 0.0 && p.w < 1.0 && !p.wide;
  p.quantileRow = (p.w >= 1.0 && !p.wide ? i + 1 : i) * kQuantileNodes;
  if (p.eta0 > 0.0) p.eta = ElasticModelEta(set, i, w);
  return p;
}

// ElasticPointOn's point at a new weight w in the interval i of p (a point
// of the same set). Strictly inside an interval the interval alone fixes the
// quantile row, the blend and the Wentzel law, so that only w and, in a wide
// interval, eta follow; at an end of the interval the point is made anew.
TQ_CPU_GPU inline void MoveElasticPoint(ELASTICPOINT& p, const ELASTICSET& set, int16_t i, double w) {
  const bool inside = p.i == i && (p.blendRows != 0 || p.wide != 0) && w > 0.0 && w < 1.0;
  if (!inside) {
    p = ElasticPointOn(set, i, w);
    return;
  }
  p.w = w;
  if (p.wide != 0) p.eta = ElasticModelEta(set, i, w);
}

TQ_CPU_GPU inline ELASTICPOINT ElasticPointAt(const Elem& el, const ELASTICSET& set, double E) {
  const int16_t i = ElasticEnergyInterval(el, E);
  return ElasticPointOn(set, i, LogGridFraction(E, el.elasticEnergy[i], el.elasticEnergy[i + 1]));
}

// The cosine at E with one probability r. In a dense interval both tables are
// sampled with r and ln(1 - mu) is interpolated linearly in ln E, which
// follows the narrowing of the distribution with energy (its width goes
// roughly as 1/E^2). In a wide interval the lower table is sampled and carried
// onto the Wentzel law whose width the set-up fitted at E.
// ElasticQuantileCosine reads the set's quantile rows (quantileLnT of the
// set, null for none): false where they do not serve the draw (a marked step,
// a draw beyond the last octave), and ElasticTableCosine then inverts the
// tables themselves; SampleElasticCosineAt takes the first that serves.
TQ_ALWAYS_INLINE TQ_CPU_GPU inline bool ElasticQuantileCosine(double r, const float* quantileLnT, const ELASTICPOINT& p,
                                                              double* mu) {
  QUANTILEPLACE place;
  if (quantileLnT == nullptr || !QuantilePlace(r, &place)) return false;
  // A wide interval reads the lower row alone.
  const float* row = quantileLnT + p.quantileRow;
  double lnT = QuantileRowValue(row, place);
  if (p.blendRows) lnT = lnT + p.w * (QuantileRowValue(row + kQuantileNodes, place) - lnT);
  // Not a number where a table's line departs from the exact draw even refined.
  if (!(lnT == lnT)) return false;
  double t = FastExp(lnT);
  if (p.wide) t = WentzelMap(t > 2.0 ? 2.0 : t, p.eta0, p.eta);
  // t is not negative (an exponential, or the Wentzel quantile of a
  // probability in [0, 1]).
  *mu = 1.0 - (t > 2.0 ? 2.0 : t);
  return true;
}

TQ_CPU_GPU inline double ElasticTableCosine(double r, const ELASTICSET& set, const ELASTICPOINT& p, int quadratic) {
  double t;
  if (p.w <= 0.0) {
    t = 1.0 - ElasticCosineAt(r, set, p.i, quadratic);
  } else if (p.w >= 1.0) {
    t = 1.0 - ElasticCosineAt(r, set, p.i + 1, quadratic);
  } else if (p.eta0 > 0.0) {
    const double t0 = 1.0 - ElasticCosineAt(r, set, p.i, quadratic);
    t = WentzelMap(t0 < 0.0 ? 0.0 : (t0 > 2.0 ? 2.0 : t0), p.eta0, p.eta);
  } else {
    // One cosine is 1 only at the very end of a table; the floor keeps the
    // logarithms finite there.
    LOGMEMO memo;
    const double t0 = AtLeast(1.0 - ElasticCosineAt(r, set, p.i, quadratic, &memo), 1e-300);
    const double t1 = AtLeast(1.0 - ElasticCosineAt(r, set, p.i + 1, quadratic, &memo), 1e-300);
    t = t0 * FastExp(p.w * FastLog(t1 / t0));
  }
  return t < 0.0 ? 1.0 : (t > 2.0 ? -1.0 : 1.0 - t);
}

TQ_CPU_GPU inline double SampleElasticCosineAt(double r, const ELASTICSET& set, const ELASTICPOINT& p, int quadratic) {
  double mu;
  if (set.quantileSmooth == quadratic && ElasticQuantileCosine(r, set.quantileLnT, p, &mu)) return mu;
  return ElasticTableCosine(r, set, p, quadratic);
}

TQ_CPU_GPU inline double SampleElasticCosine(double r, const Elem& el, const ELASTICSET& set, double E, int quadratic) {
  return SampleElasticCosineAt(r, set, ElasticPointAt(el, set, E), quadratic);
}

// ---- Bremsstrahlung -------------------------------------------------------

// Photon energy k (eV) between the spectra of grid energies i and i + 1; the
// photon-energy intervals used at both are returned for the angle.
struct BREMSSAMPLE {
  double k;
  double k0, k1;      // the energies sampled at the two grid energies
  int16_t i;          // incident-energy interval
  double f;           // weight of the upper grid energy in the mix
  int16_t j0, j1;     // photon-energy intervals at grid energies i and i + 1
};

// The mean reduced photon energy <k/E> that the mix of the spectra of grid
// energies i and i + 1 is to give at E (w its ln E weight in the interval):
// the mean energy-transfer table's, with the spectra's own means, which
// differ from it by a per cent or so, carried along by their ratio to it,
// interpolated in ln E. 0 where the table has no value.
template <typename Record>
TQ_CPU_GPU inline double BremsWantedMeanK(const Record& el, int i, double E, double w) {
  int16_t hint = static_cast<int16_t>(el.bremsLossN / 2);
  const double loss = Interp(E, el.bremsLossEnergy, el.bremsLoss, el.bremsLossSlope, el.bremsLossN, hint);
  const double ratio0 = el.bremsSpecMeanRatio[i], ratio1 = el.bremsSpecMeanRatio[i + 1];
  if (!(loss > 0.0) || !(ratio0 > 0.0) || !(ratio1 > 0.0)) return 0.0;
  return loss / E * ratio0 * pow(ratio1 / ratio0, w);
}

// Weight v of the upper spectrum in the mix of reduced photon energies
// K = (1 - v) k0/E0 + v k1/E1 at E. The spectra are tabulated at a few
// energies only, while the mean energy transfer is tabulated densely: v is
// chosen so that the mean of K follows that table (BremsWantedMeanK). Where
// the two means are too close to tell v, the ln E weight is used.
template <typename Record>
TQ_CPU_GPU inline double BremsMixWeight(const Record& el, int i, double E) {
  const double w = LogGridFraction(E, el.bremsSpecEnergy[i], el.bremsSpecEnergy[i + 1]);
  if (w <= 0.0 || w >= 1.0 || el.bremsLossN < 2) return w;
  const double K0 = el.bremsSpecMeanK[i], K1 = el.bremsSpecMeanK[i + 1];
  if (!(fabs(K1 - K0) > 1e-3 * (K0 + K1))) return w;
  const double meanK = BremsWantedMeanK(el, i, E, w);
  if (!(meanK > 0.0)) return w;
  const double v = (meanK - K0) / (K1 - K0);
  return v < 0.0 ? 0.0 : (v > 1.0 ? 1.0 : v);
}

// ---- Spectra carried with their soft end held.
// Every spectrum of the library starts at one photon energy (0.1 eV) and is
// flat in ln k well above it (k p(k) constant: complete screening of the
// soft photons). Scaled in k/E, a spectrum's soft end moves with E, and where
// the spectra lie far apart (10 MeV and 100 GeV) neither scaled spectrum
// reaches the library's mean between them: the 100 GeV spectrum spends 17 %
// of its photons below 0.1 eV when scaled to 1 GeV. Carried to E with the
// soft end held at its photon energy, a spectrum of a lower energy gains the
// flat stretch of ln k from the new soft end to its own (A ln(E/E_e) of
// probability, A the density of ln k at its soft end, in the table's
// normalisation), one of a higher energy loses its softest share (A ln(E_e/E)).
// The carried means of the two neighbours then bracket the library's mean,
// and the mix follows it with a weight in [0, 1].

// Share of probability that spectrum e gains (> 0) or loses (< 0) carried
// from its energy to E, lnRatio = ln(E / E_e).
template <typename Record>
TQ_CPU_GPU inline double BremsCarryShare(const Record& el, int e, double lnRatio) {
  return el.bremsSoftDensity[e] * lnRatio;
}

// Mean of k/E of spectrum e carried to E: the first moment of the stretch
// gained (or lost), A (K_s - K_s E_e/E) with K_s = k_s/E_e its soft end,
// joins the spectrum's own, over the probability 1 + share.
template <typename Record>
TQ_CPU_GPU inline double CarriedBremsMeanK(const Record& el, int e, double E, double lnRatio) {
  const double Ee = el.bremsSpecEnergy[e];
  const double softK = el.bremsSpecX[e][0] / Ee;
  return (el.bremsSpecMeanK[e] + el.bremsSoftDensity[e] * softK * (1.0 - Ee / E)) /
         (1.0 + BremsCarryShare(el, e, lnRatio));
}

// The carried mix at E between grid energies i and i + 1 (strictly inside):
// the carry shares of both spectra and the weight of the upper one that
// gives the library's mean (the ln E weight where the two means are too
// close to tell it).
struct BREMSCARRY {
  double share0, share1;  // BremsCarryShare of spectra i and i + 1
  double v;               // weight of spectrum i + 1
};

template <typename Record>
TQ_CPU_GPU inline BREMSCARRY CarriedBremsMix(const Record& el, int i, double E) {
  const double ln0 = FastLog(E / el.bremsSpecEnergy[i]);
  const double ln1 = FastLog(E / el.bremsSpecEnergy[i + 1]);
  BREMSCARRY c;
  c.share0 = BremsCarryShare(el, i, ln0);
  c.share1 = BremsCarryShare(el, i + 1, ln1);
  const double w = ln0 / (ln0 - ln1);
  const double M0 = CarriedBremsMeanK(el, i, E, ln0), M1 = CarriedBremsMeanK(el, i + 1, E, ln1);
  const double meanK = BremsWantedMeanK(el, i, E, w);
  c.v = w;
  if (meanK > 0.0 && fabs(M1 - M0) > 1e-3 * (M0 + M1)) {
    const double v = (meanK - M0) / (M1 - M0);
    c.v = v < 0.0 ? 0.0 : (v > 1.0 ? 1.0 : v);
  }
  return c;
}

// Photon energy (eV, at the spectrum's own energy E_e) of spectrum e carried
// by `share`, at probability r; j its interval of the table. The table's
// probability u = r (1 + share) - share: a gained stretch takes u < 0, where
// ln k runs on below the first point with the soft-end density.
TQ_CPU_GPU inline double CarriedBremsDraw(double r, const Elem& el, int e, double share, int quadratic, int16_t& j) {
  const double u = r * (1.0 + share) - share;
  if (u < 0.0) {
    j = 0;
    return el.bremsSpecX[e][0] * FastExp(u / el.bremsSoftDensity[e]);
  }
  return ValueFromProb(u, el.bremsSpecX[e], el.bremsSpecPdf[e], el.bremsSpecCum[e], el.bremsSpecSlope[e],
                       el.bremsSpecN[e], el.bremsSpecMedian[e], quadratic, j);
}

// The mix of reduced photon energies with the spectra carried (BREMSSAMPLE
// as SampleBremsPhotonEnergy fills it; b.i set).
TQ_CPU_GPU inline void SampleCarriedBremsPhotonEnergy(double r, const Elem& el, double E, int quadratic,
                                                      BREMSSAMPLE& b) {
  const int i = b.i;
  const BREMSCARRY c = CarriedBremsMix(el, i, E);
  b.f = c.v;
  b.k0 = CarriedBremsDraw(r, el, i, c.share0, quadratic, b.j0);
  b.k1 = CarriedBremsDraw(r, el, i + 1, c.share1, quadratic, b.j1);
  b.k = ((1.0 - b.f) * b.k0 / el.bremsSpecEnergy[i] + b.f * b.k1 / el.bremsSpecEnergy[i + 1]) * E;
}

// Bremsstrahlung photon energy at E: both spectra sampled with one r, mixed in
// the reduced photon energy k/E, which keeps the shape of the spectrum as it
// scales with the electron's energy; where the set-up found the spectra too
// far apart for that, carried with their soft end held.
TQ_CPU_GPU inline BREMSSAMPLE SampleBremsPhotonEnergy(double r, const Elem& el, double E, int quadratic) {
  BREMSSAMPLE b{};
  const int16_t ne = el.bremsSpecNE;
  b.i = Find(E, el.bremsSpecEnergy, ne, static_cast<int16_t>(ne / 2));
  const int i = b.i;
  if (el.bremsCarried[i] != 0 && E > el.bremsSpecEnergy[i] && E < el.bremsSpecEnergy[i + 1]) {
    SampleCarriedBremsPhotonEnergy(r, el, E, quadratic, b);
  } else {
    b.f = BremsMixWeight(el, i, E);
    b.k0 = ValueFromProb(r, el.bremsSpecX[i], el.bremsSpecPdf[i], el.bremsSpecCum[i], el.bremsSpecSlope[i],
                         el.bremsSpecN[i], el.bremsSpecMedian[i], quadratic, b.j0);
    b.k1 = ValueFromProb(r, el.bremsSpecX[i + 1], el.bremsSpecPdf[i + 1], el.bremsSpecCum[i + 1],
                         el.bremsSpecSlope[i + 1], el.bremsSpecN[i + 1], el.bremsSpecMedian[i + 1], quadratic, b.j1);
    const double K = (1.0 - b.f) * b.k0 / el.bremsSpecEnergy[i] + b.f * b.k1 / el.bremsSpecEnergy[i + 1];
    b.k = K * E;
  }
  if (b.k > E) b.k = E;  // never more than the electron has
  if (b.k < 0.0) b.k = 0.0;
  return b;
}

// Dipole-like photon emission about the electron's direction: the cosine of
// p(mu) = (1 - beta^2) / (2 (1 - beta mu)^2), by inversion with r in (0, 1).
TQ_CPU_GPU inline double DipoleBremsCosine(double r, double beta) {
  return (2.0 * r + beta - 1.0) / ((2.0 * r - 1.0) * beta + 1.0);
}

inline double DipoleBremsCosineDensity(double mu, double beta) {
  if (mu < -1.0 || mu > 1.0) return 0.0;
  const double q = 1.0 - beta * mu;
  return (1.0 - beta * beta) / (2.0 * q * q);
}

// Speed of an electron of kinetic energy E, in units of c.
TQ_CPU_GPU inline double ElectronBeta(double E, double restEn) {
  const double gamma = 1.0 + E / restEn;
  return sqrt(1.0 - 1.0 / (gamma * gamma));
}

// Cosine of the tabulated angular distribution of incident grid energy e and
// photon-energy grid point j, at probability r.
TQ_CPU_GPU inline double BremsTableCosine(double r, const Elem& el, int e, int j, int quadratic) {
  int16_t interval = 0;
  return ValueFromProb(r, el.bremsAngCos[e][j], el.bremsAngPdf[e][j], el.bremsAngCum[e][j], el.bremsAngSlope[e][j],
                       static_cast<int16_t>(el.bremsAngN[e][j]), el.bremsAngMedian[e][j], quadratic, interval);
}

// Tabulated photon angle: with one r at the four neighbours (grid energies i
// and i + 1, at each the photon-energy points around the k sampled there),
// linear in photon energy, then linear in incident energy.
TQ_CPU_GPU inline double SampleBremsTableCosine(double r, const Elem& el, const BREMSSAMPLE& b, int quadratic) {
  double mu[2];
  for (int side = 0; side < 2; ++side) {
    const int e = b.i + side;
    const int j = side == 0 ? b.j0 : b.j1;
    const double k = side == 0 ? b.k0 : b.k1;
    const double g = GridFraction(k, el.bremsSpecX[e][j], el.bremsSpecX[e][j + 1]);
    const double m0 = BremsTableCosine(r, el, e, j, quadratic);
    const double m1 = BremsTableCosine(r, el, e, j + 1, quadratic);
    mu[side] = m0 + g * (m1 - m0);
  }
  const double m = mu[0] + b.f * (mu[1] - mu[0]);
  return m < -1.0 ? -1.0 : (m > 1.0 ? 1.0 : m);
}

// ---- Electroionization ----------------------------------------------------

// Relaxation designator of the vacancy that ionization subshell s leaves.
TQ_CPU_GPU inline int32_t IonizationVacancy(const Elem& el, int s) { return el.ionDesignator[s]; }

// Binding energy of ionization subshell s (eV), from the relaxation data, so
// that the cascade that fills the vacancy never emits more than the primary
// lost to it.
TQ_CPU_GPU inline double IonizationBindingEnergy(const Elem& el, int s) {
  return el.bindingEnergy[IonizationVacancy(el, s)];
}

// Knock-on kinetic energy T (eV) of subshell s at E. Both spectra of the
// grid energies around E are sampled with one r and the energy transfer
// W = T + B is interpolated as W/E linearly in ln E (a geometric mean of the
// two W's): the bulk of soft collisions stays at its binding-set energies
// while the hard tail follows E, and the mean loss grows as ln E in between,
// as the stopping power does.
// SampleKnockOnEnergyOn takes the interval i of E on the subshell's grid and
// the weight w of E in ln E there; it reads the subshell's quantile rows of
// ln W (made at set-up like the elastic ones, within a relative 5e-4 of T
// between nodes), and SampleKnockOnEnergyFromSpectra draws from the spectra
// themselves, as it does in a marked step (out of line on the host: few
// draws need it, and the collision keeps its registers).
TQ_HOST_NOINLINE TQ_CPU_GPU inline double SampleKnockOnEnergyFromSpectra(double r, const Elem& el, int s, int16_t i,
                                                                         double w, int quadratic) {
  int16_t interval = 0;
  double t0 = 0.0, t1 = 0.0;
  const REL<double>* x = el.ionSpecX.table()[s].table();
  const REL<double>* pdf = el.ionSpecPdf.table()[s].table();
  const REL<double>* cum = el.ionSpecCum.table()[s].table();
  const REL<double>* slope = el.ionSpecSlope.table()[s].table();
  const ELEMINDEX* cumIndex = el.ionSpecCumIndex.table()[s].table();
  LOGMEMO memo;
  if (w < 1.0)
    t0 = ValueFromProbIndexed(r, x[i].table(), pdf[i].table(), cum[i].table(), slope[i].table(), &cumIndex[i],
                              el.ionSpecN[s][i], el.ionSpecMedian[s][i], quadratic, interval, &memo);
  if (w > 0.0)
    t1 = ValueFromProbIndexed(r, x[i + 1].table(), pdf[i + 1].table(), cum[i + 1].table(), slope[i + 1].table(),
                              &cumIndex[i + 1], el.ionSpecN[s][i + 1], el.ionSpecMedian[s][i + 1], quadratic, interval,
                              &memo);
  double t;
  if (w <= 0.0) {
    t = t0;
  } else if (w >= 1.0) {
    t = t1;
  } else {
    const double B = IonizationBindingEnergy(el, s);
    const double W0 = AtLeast(t0 + B, 1e-300), W1 = AtLeast(t1 + B, 1e-300);
    t = W0 * FastExp(w * FastLog(W1 / W0)) - B;
  }
  return t > 0.0 ? t : 0.0;
}

// How far T between two nodes of a knock-on quantile row may depart from the
// draw from the spectra, relative to T (and 1e-3 eV besides).
constexpr double kKnockOnQuantileTolerance = 5e-4;
constexpr double kKnockOnQuantileFloor = 1e-3;  // eV

TQ_CPU_GPU inline double SampleKnockOnEnergyOn(double r, const Elem& el, int s, int16_t i, double w, int quadratic) {
  QUANTILEPLACE place;
  const REL<float>* rows = el.ionQuantileLnW.get();
  const float* row = rows != nullptr ? rows[s].get() : nullptr;
  if (row != nullptr && el.ionQuantileSmooth == quadratic && QuantilePlace(r, &place)) {
    const float* lower = row + static_cast<int64_t>(i) * kQuantileNodes;
    const double lnW = QuantileBetweenRows(lower, place, w);
    if (lnW == lnW) {
      const double t = FastExp(lnW) - IonizationBindingEnergy(el, s);
      return t > 0.0 ? t : 0.0;
    }
  }
  return SampleKnockOnEnergyFromSpectra(r, el, s, i, w, quadratic);
}

TQ_CPU_GPU inline double SampleKnockOnEnergy(double r, const Elem& el, int s, double E, int quadratic) {
  const int16_t i = EnergyInterval(E, el.ionSpecEnergy[s], el.ionSpecNE[s], el.ionSpecEnergyIndex[s]);
  const double w = LogGridFraction(E, el.ionSpecEnergy[s][i], el.ionSpecEnergy[s][i + 1]);
  return SampleKnockOnEnergyOn(r, el, s, i, w, quadratic);
}

// ---- Distant collisions and the stopping power of the material ---------------
//
// The ENDF/B collision losses are those of free atoms and depart from the
// stopping power of condensed matter (ICRU Report 37: the Bethe formula
// with Sternheimer's density effect) by up to 10 % at 1 - 20 MeV. The
// density effect, and the relativistic rise that the data lack, act on the
// distant collisions, those of small energy and momentum transfer. A
// material's set-up (driver/data/collision_scaling.h) therefore scales the
// number of collisions whose energy transfer lies below kSoftCollisionLoss
// (excitation, and the soft part of each subshell's ionization) by a factor
// k(E) that brings the losses to that stopping power, and leaves the harder
// collisions as they are. The ionization column of a subshell holds the
// cross section sigma (1 - P + k P), P the share of its soft collisions, and
// its draw u maps onto the spectrum's probability r so that the soft part
// r < P is chosen k P / (1 - P + k P) of the time, uniformly within each part.
// A collision reads P, like k, from the material's row of its grid interval
// (MATERIAL::softCollisionScale: the subshell's share at the material's grid
// energies, linear in E between them as the cross sections are).
constexpr double kSoftCollisionLoss = 1000.0;  // eV

// A share tabulated per grid energy of subshell s (`row`) on its interval i
// at weight w of the upper energy (linear in w, as the draws are
// interpolated).
TQ_CPU_GPU inline bool ShareReadsUpperEnergy(const Elem& el, int s, int16_t i, double w) {
  return w > 0.0 && i + 1 < el.ionSpecNE[s];
}

TQ_CPU_GPU inline double ShareAt(const double* row, int16_t i, double w, bool upper) {
  const double v0 = row[i];
  return upper ? v0 + (w < 1.0 ? w : 1.0) * (row[i + 1] - v0) : v0;
}

// The soft share P of subshell s on its grid interval i at weight w.
TQ_CPU_GPU inline double IonizationSoftShare(const Elem& el, int s, int16_t i, double w) {
  return ShareAt(el.ionSoftShare[s], i, w, ShareReadsUpperEnergy(el, s, i, w));
}

// The spectrum's probability r of a draw u when the soft part r < P is
// scaled by k: with v = u (1 + (k - 1) P), r = v / k below k P and
// v - (k - 1) P above it.
TQ_CPU_GPU inline double SoftScaledDraw(double u, double P, double k) {
  // 1 / k is formed beside v, so that the knock-on's draw, and the energy
  // after it, wait for a multiplication rather than a division.
  const double invK = 1.0 / k;
  const double v = u * (1.0 + (k - 1.0) * P);
  // Soft or hard is the draw's own coin toss: both parts are computed.
  return SelectWithoutBranch(v < k * P, v * invK, v - (k - 1.0) * P);
}

// p c (eV) of an electron of kinetic energy E.
TQ_CPU_GPU inline double ElectronMomentum(double E, double restEn2) { return E > 0.0 ? sqrt(E * (E + restEn2)) : 0.0; }

// ---- The deflection of distant collisions -----------------------------------
//
// A collision with an electron bound in a subshell is binary (close), and
// deflects the primary as a free electron at rest would, only where the
// energy transfer W lies well above the binding energy; near it most
// collisions are distant, with a momentum transfer q far below the binary
// one. Per subshell and grid energy the set-up keeps the share of the
// spectrum that Moller's binary collisions leave (Elem::ionDistantShare);
// the draws below it are distant. A distant collision follows the Bethe
// theory of the dipole interactions (as in the generalised oscillator
// model of D. Liljequist, J. Phys. D 16 (1983) 1567, used by PENELOPE):
// transverse ones, sigma ~ ln(1 / (1 - beta^2)) - beta^2, leave the primary
// undeflected; longitudinal ones, sigma ~ ln((W / Q-) (Q- + 2 m c^2) /
// (W + 2 m c^2)), take a recoil energy Q (q^2 c^2 = Q (Q + 2 m c^2)) with the
// density 1 / (Q (1 + Q / 2 m c^2)) from Q-, the smallest momentum transfer,
// up to W.

// The distant share D of subshell s on its grid interval i at weight w.
TQ_CPU_GPU inline double IonizationDistantShare(const Elem& el, int s, int16_t i, double w) {
  return ShareAt(el.ionDistantShare[s], i, w, ShareReadsUpperEnergy(el, s, i, w));
}

// The primary's polar cosine after a distant collision and the recoil
// variable x = Q / (Q + 2 m c^2) of its momentum transfer (0 for a transverse
// collision, which leaves the primary undeflected). The direction of the
// momentum transfer (that of an ejected electron) follows from them
// (DistantTransferCosine) where an ejected electron is followed.
struct DISTANTDEFLECTION {
  double primary;
  double x;
};

// Recoil energy Q of the momentum transfer qc (eV), without cancellation.
TQ_CPU_GPU inline double RecoilEnergy(double qc, double restEn) {
  return qc * qc / (sqrt(qc * qc + restEn * restEn) + restEn);
}

// The distant collision of the draw r in [0, 1) that takes W from a
// particle of kinetic energy E0 (eV; restEn = m c^2), whose momentum p0 c
// becomes p1 c (ElectronMomentum of E0 and E0 - W).
// With the longitudinal log L = ln(x+ / x-) (x- of the smallest momentum
// transfer, x+ of Q = W) and the transverse one T = ln gamma^2 - beta^2, a
// draw with r (T + L) < T is transverse, and any other takes
// x = x- exp(r (T + L) - T). One logarithm serves both: with
// u = r (T + L) + beta^2 = r ln(gamma^2 x+ / x-) + (1 - r) beta^2, the
// collision is transverse where u < ln gamma^2, else x = x- e^u / gamma^2.
// The recoil of qMin is Q- = qMin^2 / a, a = sqrt(qMin^2 + (m c^2)^2) +
// m c^2, and Q- + 2 m c^2 = a, so that x- = (qMin / a)^2.
// Nearly every step of a fast electron ends in such a collision, and the
// next waits for its deflection: the chain from p1 to the cosine is kept
// short (no division before the logarithm, the transverse test ahead of the
// exponential, the factors of p0 and p1 of the cosine ahead of the draw).
TQ_CPU_GPU inline DISTANTDEFLECTION DistantCollisionDeflection(double r, double E0, double W, double restEn, double p0,
                                                               double p1) {
  const double restEn2 = 2.0 * restEn;
  const double qMin = p0 - p1;
  const double q2Min = qMin * qMin;
  const double gamma = (E0 + restEn) / restEn;
  const double beta2 = 1.0 - 1.0 / (gamma * gamma);
  const double a = sqrt(q2Min + restEn * restEn) + restEn;
  // Q- in (0, W), as q2Min / a.
  if (!(p1 > 0.0) || !(q2Min > 0.0) || !(q2Min < W * a)) return DISTANTDEFLECTION{1.0, 0.0};
  // gamma^2 x+ / x- = W (gamma a)^2 / ((W + 2 m c^2) qMin^2).
  const double gammaA2 = (gamma * a) * (gamma * a);
  const double lnGamma2Range = FastLog(W * gammaA2) - FastLog((W + restEn2) * q2Min);
  const double u = r * lnGamma2Range + (1.0 - r) * beta2;
  if (u < 2.0 * FastLog(gamma)) return DISTANTDEFLECTION{1.0, 0.0};  // x below x-
  const double x = q2Min / gammaA2 * FastExp(u);
  // mu = (p0^2 + p1^2 - q^2) / (2 p0 p1) with (q c)^2 = Q (Q + 2 m c^2) = (2 m c^2)^2 x / (1 - x)^2.
  const double y = 1.0 - x;
  const double invP0P1 = 1.0 / (p0 * p1);
  const double mu = 0.5 * (p0 * p0 + p1 * p1) * invP0P1 - (restEn2 * restEn * invP0P1) * x / (y * y);
  return DISTANTDEFLECTION{mu < -1.0 ? -1.0 : (mu > 1.0 ? 1.0 : mu), x};
}

// Polar cosine of the momentum transfer of a distant collision, from the
// balance p0 = p1 mu + q muQ along the primary's old direction, with
// q c = 2 m c^2 sqrt(x) / (1 - x).
TQ_CPU_GPU inline double DistantTransferCosine(const DISTANTDEFLECTION& d, double p0, double p1, double restEn) {
  if (!(d.x > 0.0)) return 1.0;
  const double muQ = (p0 - p1 * d.primary) * (1.0 - d.x) / (2.0 * restEn * sqrt(d.x));
  return muQ < -1.0 ? -1.0 : (muQ > 1.0 ? 1.0 : muQ);
}

TQ_CPU_GPU inline DISTANTDEFLECTION DistantCollisionDeflection(double r, double E0, double W, double restEn) {
  const double restEn2 = 2.0 * restEn;
  return DistantCollisionDeflection(r, E0, W, restEn, ElectronMomentum(E0, restEn2), ElectronMomentum(E0 - W, restEn2));
}

// Polar cosine of the primary after a binary collision that leaves it E1 of
// its E0 (energies in eV, restEn2 = 2 m c^2); 0 when it stops.
TQ_CPU_GPU inline double IonizationPrimaryCosine(double E0, double E1, double restEn2) {
  if (!(E1 > 0.0) || !(E0 > 0.0)) return 0.0;
  const double mu = sqrt(E1 * (E0 + restEn2) / (E0 * (E1 + restEn2)));
  return mu > 1.0 ? 1.0 : mu;
}

// Polar cosine of the knock-on (momentum pT) from the triangle of the
// primary's momentum px after the binding loss and its momentum p1 after the
// collision (all p c in eV), held to [-1, 1].
TQ_CPU_GPU inline double KnockOnCosine(double px, double pT, double p1) {
  if (!(px > 0.0) || !(pT > 0.0)) return 1.0;
  const double mu = (px * px + pT * pT - p1 * p1) / (2.0 * px * pT);
  return mu < -1.0 ? -1.0 : (mu > 1.0 ? 1.0 : mu);
}
