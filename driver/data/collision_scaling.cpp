#include "driver/data/collision_scaling.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "transport/electron_interactions.h"

namespace {

constexpr double kMaxScale = 10.0;  // k never exceeds this (a table that far off is left high)

// ---- The knock-on draw integrated over its probability ---------------------------

// The probabilities of the quantile nodes in rising order (the backward side
// r = q, then the forward side r = 1 - q, between r = 0 and r = 1), the row
// node that holds each of them (-1 for the ends), and the row node that
// starts the step from each to the next (-1 for the tails beyond the last
// octave).
struct DRAWNODES {
  std::vector<double> r;
  std::vector<int> node;
  std::vector<int> step;
};

const DRAWNODES& DrawNodes() {
  static const DRAWNODES nodes = [] {
    DRAWNODES n;
    const auto add = [&](double r, int node, int step) {
      n.r.push_back(r);
      n.node.push_back(node);
      n.step.push_back(step);
    };
    add(0.0, -1, -1);
    // Backward side: the step from q_j up to q_(j-1) is the row's step from
    // node kQuantileSideNodes + j - 1 (its larger q).
    for (int j = kQuantileSideNodes - 1; j >= 0; --j)
      add(QuantileNodeQ(j), kQuantileSideNodes + j, j > 0 ? kQuantileSideNodes + j - 1 : 0);
    // Forward side, from the node after q = 1/2: the step from 1 - q_j to
    // 1 - q_(j+1) is the row's step from node j.
    for (int j = 1; j < kQuantileSideNodes; ++j) add(1.0 - QuantileNodeQ(j), j, j < kQuantileSideNodes - 1 ? j : -1);
    add(1.0, -1, -1);
    return n;
  }();
  return nodes;
}

// W and its logarithm at one draw.
struct DRAWN {
  double W;
  double lnW;
};

DRAWN Drawn(double W) { return DRAWN{W, W > 0.0 ? std::log(W) : -1e300}; }

// The integral of W over [a, b] with ln W linear between the ends: exact on
// a plain step of a quantile row.
double StepIntegral(double a, double b, const DRAWN& from, const DRAWN& to) {
  const double width = b - a;
  const double lnRatio = to.lnW - from.lnW;
  if (!(from.W > 0.0) || !(to.W > 0.0) || std::fabs(lnRatio) < 1e-9) return 0.5 * width * (from.W + to.W);
  return width * (to.W - from.W) / lnRatio;
}

// The knock-on draw of subshell s at E as the worker's collision of an
// electron takes it: W = T + B of the draw r, read from the quantile rows at
// their nodes (the plain case) and from the sampler itself elsewhere.
class KNOCKONDRAW {
 public:
  KNOCKONDRAW(const Elem& el, int s, double E) : el_(el), s_(s), E_(E) {
    const int ne = el.ionSpecNE[s];
    i_ = EnergyInterval(E, el.ionSpecEnergy[s], static_cast<int16_t>(ne), el.ionSpecEnergyIndex[s]);
    w_ = ne > 1 ? LogGridFraction(E, el.ionSpecEnergy[s][i_], el.ionSpecEnergy[s][i_ + 1]) : 0.0;
    const double binding = IonizationBindingEnergy(el, s);
    B_ = binding <= E ? binding : E;
    const REL<float>* rows = el.ionQuantileLnW.get();
    if (rows != nullptr && rows[s].get() != nullptr) {
      lower_ = rows[s].get() + int64_t{i_} * kQuantileNodes;
      upper_ = i_ + 1 < ne ? lower_ + kQuantileNodes : lower_;
    }
  }
  int16_t Interval() const { return i_; }
  double Weight() const { return w_; }

  // W of the draw r.
  DRAWN At(double r) const {
    const double T = SampleKnockOnEnergyOn(r, el_, s_, i_, w_, el_.ionQuantileSmooth);
    return Drawn(Capped(T) + B_);
  }
  // W at node `node` of the rows (probability r), read from the rows.
  DRAWN AtNode(int node, double r) const {
    if (lower_ == nullptr || node < 0) return At(r);
    const double a = lower_[node], b = upper_[node];
    const double lnW = w_ <= 0.0 ? a : (w_ >= 1.0 ? b : a + w_ * (b - a));
    if (!(lnW == lnW)) return At(r);
    const double W = FastExp(lnW);
    // The row's value stands unless the draw is held to B or to the cap.
    if (W >= B_ && W - B_ <= 0.5 * (E_ - B_)) return DRAWN{W, lnW};
    const double T = W - B_;
    return Drawn(Capped(T > 0.0 ? T : 0.0) + B_);
  }
  // The step from row node `step` is one line of ln W in both rows.
  bool Plain(int step) const {
    if (lower_ == nullptr || step < 0) return false;
    const float v[4] = {lower_[step], lower_[step + 1], upper_[step], upper_[step + 1]};
    for (float x : v)
      if (!(x == x)) return false;
    return true;
  }

 private:
  const Elem& el_;
  int s_;
  double E_;
  // An electron's knock-on never passes half of what is left after B.
  double Capped(double T) const { return T > 0.5 * (E_ - B_) ? 0.5 * (E_ - B_) : T; }

  int16_t i_ = 0;
  double w_ = 0.0;
  double B_ = 0.0;
  const float* lower_ = nullptr;
  const float* upper_ = nullptr;
};

// The soft / hard moments of W on [a, b] (W at the ends Wa, Wb) split at
// P; a step that is not plain is divided into 4 and drawn (its line departs
// from the draw by a few 1e-4 of T at most, and less on each quarter).
void AddStep(const KNOCKONDRAW& draw, double a, double b, const DRAWN& Wa, const DRAWN& Wb, bool plain, double P,
             LOSSMOMENTS* m) {
  const int pieces = plain ? 1 : 4;
  double x0 = a;
  DRAWN W0 = Wa;
  for (int k = 0; k < pieces; ++k) {
    const double x1 = k + 1 == pieces ? b : a + (b - a) * (k + 1) / pieces;
    const DRAWN W1 = k + 1 == pieces ? Wb : draw.At(x1);
    if (P > x0 && P < x1) {
      const DRAWN Wp = draw.At(P);
      m->soft += StepIntegral(x0, P, W0, Wp);
      m->hard += StepIntegral(P, x1, Wp, W1);
    } else {
      (x1 <= P ? m->soft : m->hard) += StepIntegral(x0, x1, W0, W1);
    }
    x0 = x1;
    W0 = W1;
  }
}

// The last stretch of draws, beyond the last octave, where T climbs to its
// largest value: in steps of 1 - r shrinking eightfold toward r = 1 (the
// stretch holds 3e-8 of the draws and less of the mean).
void AddUpperTail(const KNOCKONDRAW& draw, double a, const DRAWN& Wa, LOSSMOMENTS* m) {
  double x = a;
  DRAWN W = Wa;
  for (double q = 1.0 - a; q > 1e-15;) {
    q *= 0.125;
    const double next = 1.0 - q;
    const DRAWN Wn = draw.At(next);
    m->hard += StepIntegral(x, next, W, Wn);
    x = next;
    W = Wn;
  }
  m->hard += (1.0 - x) * draw.At(1.0).W;
}

// ---- The material's rows ------------------------------------------------------------

int GridInterval(const double* grid, int n, double E) {
  const int i = static_cast<int>(std::upper_bound(grid, grid + n, E) - grid) - 1;
  return std::clamp(i, 0, n - 2);
}

double RowValue(const MATERIAL& m, int row, int i, double E) {
  return m.electronSigma[row][i] + (E - m.electronEnergy[i]) * m.electronSigmaSlope[row][i];
}

// The cross section of entry k of a row set (0 electrons, 1 positrons) at E.
double EntryWidth(const MATERIAL& m, int set, int k, double E) {
  const int n = m.nElectronEnergies;
  if (n < 2) return 0.0;
  const int i = GridInterval(m.electronEnergy, n, E);
  const int row = set * m.nElectronEntries + k;
  const double value = RowValue(m, row, i, E);
  return k == 0 ? value : value - RowValue(m, row - 1, i, E);
}

// The row sets of the material's table (electron rows, and positron rows
// where they are), as the soft-collision table counts its sets of k.
int RowSets(const MATERIAL& m) { return m.nElectronEntries > 0 ? static_cast<int>(SoftCollisionSets(m)) : 0; }

// The mean excitation loss of an element at E, as the worker takes it.
double ExcitationLossAt(const Elem& el, double E) {
  if (el.excLossN < 1) return 0.0;
  const int16_t i = EnergyInterval(E, el.excLossEnergy, el.excLossN, el.excLossIndex);
  const double loss = el.excLoss[i] + (E - el.excLossEnergy[i]) * el.excLossSlope[i];
  return loss > 0.0 ? loss : 0.0;
}

// The knock-on moments of one ionization entry at energies of its own,
// between which they change smoothly: evenly in ln E (kColumnNodesPerDecade)
// with the energies of its spectra (where the interpolation of the draws
// turns) and its threshold.
constexpr int kColumnNodesPerDecade = 8;

struct COLUMNMOMENTS {
  std::vector<double> energy;
  std::vector<LOSSMOMENTS> moments;
};

void AddIfInside(double E, double lo, double hi, std::vector<double>* energies) {
  if (E > lo && E < hi) energies->push_back(E);
}

// Evenly in ln E from lo to hi, nodesPerDecade to a decade, both ends kept.
std::vector<double> EvenEnergies(double lo, double hi, int nodesPerDecade) {
  std::vector<double> energies{lo, hi};
  const int steps = static_cast<int>(std::ceil(std::log10(hi / lo) * nodesPerDecade));
  for (int k = 1; k < steps; ++k) energies.push_back(lo * std::pow(hi / lo, static_cast<double>(k) / steps));
  return energies;
}

// The energies where the moments of subshell s of el turn.
void AddKinks(const Elem& el, int s, double lo, double hi, std::vector<double>* energies) {
  for (int e = 0; e < el.ionSpecNE[s]; ++e) AddIfInside(el.ionSpecEnergy[s][e], lo, hi, energies);
  if (el.sectionN[s + 3] > 0) AddIfInside(el.sectionEnergy[s + 3][0], lo, hi, energies);
}

void SortUnique(std::vector<double>* energies) {
  std::sort(energies->begin(), energies->end());
  energies->erase(std::unique(energies->begin(), energies->end()), energies->end());
}

COLUMNMOMENTS MomentsOfColumn(const Elem& el, int s, double lo, double hi) {
  COLUMNMOMENTS c;
  c.energy = EvenEnergies(lo, hi, kColumnNodesPerDecade);
  AddKinks(el, s, lo, hi, &c.energy);
  SortUnique(&c.energy);
  for (double E : c.energy) c.moments.push_back(KnockOnLossMoments(el, s, E));
  return c;
}

// A moment between the column's energies: linear in ln E of its logarithm
// (of itself where one end is 0).
double MomentBetween(double E, double e0, double e1, double m0, double m1) {
  const double t = std::log(E / e0) / std::log(e1 / e0);
  if (m0 > 0.0 && m1 > 0.0) return m0 * std::pow(m1 / m0, t);
  return m0 + t * (m1 - m0);
}

LOSSMOMENTS MomentsAt(const COLUMNMOMENTS& c, double E) {
  const std::vector<double>& e = c.energy;
  if (e.size() < 2 || E <= e.front()) return e.empty() ? LOSSMOMENTS{} : c.moments.front();
  if (E >= e.back()) return c.moments.back();
  const size_t j = static_cast<size_t>(std::upper_bound(e.begin(), e.end(), E) - e.begin()) - 1;
  const LOSSMOMENTS& a = c.moments[j];
  const LOSSMOMENTS& b = c.moments[j + 1];
  return LOSSMOMENTS{MomentBetween(E, e[j], e[j + 1], a.soft, b.soft),
                     MomentBetween(E, e[j], e[j + 1], a.hard, b.hard)};
}

// ---- The energies of the integrals ----------------------------------------------------

// Evenly in ln E from lo to hi (kScalingNodesPerDecade), with the subshells'
// spectrum energies and thresholds (where the losses turn) and the end of
// the fade.
std::vector<double> ScalingEnergies(const MATERIAL& m, const Elem* elems, double lo, double hi) {
  std::vector<double> energies = EvenEnergies(lo, hi, kScalingNodesPerDecade);
  AddIfInside(kScalingFull, lo, hi, &energies);
  for (int k = 0; k < m.nElectronEntries; ++k)
    if (m.entrySection[k] >= 3) AddKinks(elems[m.entryElement[k]], m.entrySection[k] - 3, lo, hi, &energies);
  SortUnique(&energies);
  return energies;
}

// The share of the Bethe formula in the target: 0 below kScalingStart, 1
// above kScalingFull, linear in ln E between.
double FadeIn(double E) {
  if (E <= kScalingStart) return 0.0;
  if (E >= kScalingFull) return 1.0;
  return std::log(E / kScalingStart) / std::log(kScalingFull / kScalingStart);
}

// k at E from the values at the energies, linear in ln E between them, the
// end values beyond them, 1 below the first.
double ScaleAt(const std::vector<double>& energy, const std::vector<double>& scale, double E) {
  if (energy.empty() || E < energy.front()) return 1.0;
  if (E >= energy.back()) return scale.back();
  const int j = GridInterval(energy.data(), static_cast<int>(energy.size()), E);
  const double t = std::log(E / energy[j]) / std::log(energy[j + 1] / energy[j]);
  return scale[j] + t * (scale[j + 1] - scale[j]);
}

// ---- Applying the factors -----------------------------------------------------------------

// The soft share P of entry k at E (0 but for ionization).
double EntrySoftShare(const MATERIAL& m, const Elem* elems, int k, double E) {
  const int section = m.entrySection[k];
  if (section < 3) return 0.0;
  const Elem& el = elems[m.entryElement[k]];
  const int s = section - 3;
  if (el.ionSpecNE[s] < 1) return 0.0;
  const int16_t i = EnergyInterval(E, el.ionSpecEnergy[s], el.ionSpecNE[s], el.ionSpecEnergyIndex[s]);
  const double w = el.ionSpecNE[s] > 1 ? LogGridFraction(E, el.ionSpecEnergy[s][i], el.ionSpecEnergy[s][i + 1]) : 0.0;
  return IonizationSoftShare(el, s, i, w);
}

// The factor of entry k's cross section at E with k(E) = scale.
double EntryFactor(const MATERIAL& m, const Elem* elems, int k, double E, double scale) {
  if (m.entrySection[k] == 2) return scale;
  const double P = EntrySoftShare(m, elems, k, E);
  return 1.0 - P + scale * P;
}

// Scales the rows of every set at every grid point: each entry's own cross
// section by its factor, the rows summed again.
void ScaleRows(const Elem* elems, const COLLISIONSCALING& c, MATERIAL* m) {
  const int entries = m->nElectronEntries;
  for (int set = 0; set < RowSets(*m); ++set) {
    for (int i = 0; i < m->nElectronEnergies; ++i) {
      const double E = m->electronEnergy[i];
      const double scale = ScaleAt(c.energy, c.scale[set], E);
      double before = 0.0, after = 0.0;
      for (int k = 0; k < entries; ++k) {
        double& value = m->electronSigma[set * entries + k][i];
        const double own = value - before;
        before = value;
        after += own * (scale == 1.0 ? 1.0 : EntryFactor(*m, elems, k, E, scale));
        value = after;
      }
    }
  }
}

// A value at the first energy of grid interval i beside its slope over the
// interval (0 on the last point).
template <typename VALUEAT>
void StoreWithSlope(const MATERIAL& m, int i, const VALUEAT& valueAt, double* to) {
  const double* e = m.electronEnergy;
  to[0] = valueAt(e[i]);
  to[1] = i + 1 < m.nElectronEnergies && e[i + 1] > e[i] ? (valueAt(e[i + 1]) - to[0]) / (e[i + 1] - e[i]) : 0.0;
}

// By grid interval: k of every set, then the soft share of every entry, each
// value beside its slope (MATERIAL::softCollisionScale).
void StoreScaleTable(const Elem* elems, const COLLISIONSCALING& c, MATERIAL* m) {
  const int n = m->nElectronEnergies;
  const int sets = RowSets(*m);
  const int64_t length = SoftCollisionRowLength(*m);
  delete[] m->softCollisionScale;
  m->softCollisionScale = new double[static_cast<size_t>(n * length)]();
  for (int i = 0; i < n; ++i) {
    double* row = m->softCollisionScale + i * length;
    for (int set = 0; set < sets; ++set) {
      const auto scale = [&](double E) { return ScaleAt(c.energy, c.scale[set], E); };
      StoreWithSlope(*m, i, scale, row + 2 * set);
    }
    for (int k = 0; k < m->nElectronEntries; ++k) {
      const auto share = [&](double E) { return EntrySoftShare(*m, elems, k, E); };
      StoreWithSlope(*m, i, share, row + 2 * (sets + k));
    }
  }
}

}  // namespace

LOSSMOMENTS KnockOnLossMoments(const Elem& el, int s, double E) {
  LOSSMOMENTS moments;
  if (el.ionSpecNE[s] < 1 || !(E > 0.0)) return moments;
  const KNOCKONDRAW draw(el, s, E);
  const double P = IonizationSoftShare(el, s, draw.Interval(), draw.Weight());
  const DRAWNODES& nodes = DrawNodes();
  const size_t last = nodes.r.size() - 1;
  DRAWN W = draw.AtNode(nodes.node[0], nodes.r[0]);
  for (size_t k = 0; k + 1 < last; ++k) {
    const DRAWN next = draw.AtNode(nodes.node[k + 1], nodes.r[k + 1]);
    AddStep(draw, nodes.r[k], nodes.r[k + 1], W, next, draw.Plain(nodes.step[k]), P, &moments);
    W = next;
  }
  AddUpperTail(draw, nodes.r[last - 1], W, &moments);
  return moments;
}

COLLISIONSCALING ScaleDistantCollisions(const Elem* elems, double concentration, MATERIAL* m) {
  COLLISIONSCALING c;
  c.densityEffect = MaterialDensityEffect(*m, elems, concentration);
  const int n = m->nElectronEnergies;
  if (n < 2 || m->electronEnergy[n - 1] <= kScalingStart) return c;
  const double lo = std::max(kScalingStart, m->electronEnergy[0]);
  const double hi = m->electronEnergy[n - 1];
  c.energy = ScalingEnergies(*m, elems, lo, hi);
  const int sets = RowSets(*m);
  // The knock-on moments of every ionization entry on its own energies.
  std::vector<COLUMNMOMENTS> columns(m->nElectronEntries);
  for (int k = 0; k < m->nElectronEntries; ++k)
    if (m->entrySection[k] >= 3)
      columns[k] = MomentsOfColumn(elems[m->entryElement[k]], m->entrySection[k] - 3, lo, hi);
  std::vector<LOSSMOMENTS> moments(m->nElectronEntries);
  for (double E : c.energy) {
    for (int k = 0; k < m->nElectronEntries; ++k) {
      const int section = m->entrySection[k];
      moments[k] = LOSSMOMENTS{};
      if (section == 2) moments[k].soft = ExcitationLossAt(elems[m->entryElement[k]], E);
      if (section >= 3) moments[k] = MomentsAt(columns[k], E);
    }
    const double delta = DensityEffectDelta(c.densityEffect, E);
    for (int set = 0; set < 2; ++set) {
      LOSSMOMENTS sum;
      for (int k = 0; k < m->nElectronEntries; ++k) {
        if (m->entrySection[k] < 2) continue;
        const double width = EntryWidth(*m, set < sets ? set : 0, k, E);
        sum.soft += width * moments[k].soft;
        sum.hard += width * moments[k].hard;
      }
      const double free = sum.soft + sum.hard;
      const double bethe = BetheStoppingPerAtom(c.densityEffect, E, set == 1, delta);
      const double target = free + FadeIn(E) * (bethe - free);
      const double k = sum.soft > 0.0 ? std::clamp((target - sum.hard) / sum.soft, 0.0, kMaxScale) : 1.0;
      c.scale[set].push_back(k);
      if (set == 0) {
        c.freeAtom.push_back(free);
        c.target.push_back(target);
      }
    }
  }
  ScaleRows(elems, c, m);
  StoreScaleTable(elems, c, m);
  return c;
}

namespace {
// The value at E of the pair (value, slope) at `place` in the rows of
// softCollisionScale, or `without` when the material has no table.
double TableValueAt(const MATERIAL& m, double E, int64_t place, double without) {
  const int n = m.nElectronEnergies;
  if (m.softCollisionScale == nullptr || n < 2) return without;
  const int i = GridInterval(m.electronEnergy, n, E);
  const double* pair = m.softCollisionScale + i * SoftCollisionRowLength(m) + 2 * place;
  return pair[0] + (E - m.electronEnergy[i]) * pair[1];
}
}  // namespace

double TableSoftCollisionScale(const MATERIAL& m, double E, int set) {
  return TableValueAt(m, E, set < SoftCollisionSets(m) ? set : 0, 1.0);
}

double TableSoftShare(const MATERIAL& m, double E, int entry) {
  return TableValueAt(m, E, SoftCollisionSets(m) + entry, 0.0);
}

void FreeSoftCollisionScale(MATERIAL* m) {
  delete[] m->softCollisionScale;
  m->softCollisionScale = nullptr;
}
