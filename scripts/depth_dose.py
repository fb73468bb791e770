"""Depth-dose analysis and detector resolution for scripts/plot_tally.py.

Plain Python (no matplotlib), so that the numbers can be checked on their own:

- the percent depth dose of a curve and its R100, R50 and practical range Rp;
- the positions of slab cells from the output file's table of the
  coordinate planes that bracket each cell;
- a pulse-height spectrum folded with a Gaussian detector resolution.

A module, not a command: run as one it says so and ends with exit code 2.
"""

import math
import re
import sys

FWHM_PER_SIGMA = 2.0 * math.sqrt(2.0 * math.log(2.0))  # 2.3548
TANGENT_POINTS = 5  # points of the straight line fitted at the steepest descent
FALL_BAND = (20.0, 80.0)  # per cent: the points of the fall fitted to find the steepest descent
PEAK_BAND = 5.0  # per cent below the maximum: the points of the parabola fitted to find R100
CELL_RANGE = re.compile(r"^\d+-\d+$")  # "3-9" in a list of cells; "-5" and "5-" are labels


class DepthDoseFigures:
    """R100, R50, Rp of a depth-dose curve (cm), and the lines behind Rp."""

    def __init__(self):
        self.r100 = None
        self.r50 = None
        self.rp = None
        self.tangent = None  # (slope in % per cm, intercept in %) at the steepest descent
        self.tail = None  # (slope, intercept) of the bremsstrahlung tail, (0, 0) without one


def percent_depth_dose(doses, errors=None):
    """The doses and their errors in per cent of the largest dose."""
    peak = max(doses)
    if peak <= 0.0:
        return None, None
    pdd = [100.0 * d / peak for d in doses]
    if errors is None:
        return pdd, None
    return pdd, [100.0 * e / peak if e is not None else None for e in errors]


def fit_line(xs, ys):
    """Least-squares straight line through the points: (slope, intercept)."""
    n = len(xs)
    mx = sum(xs) / n
    my = sum(ys) / n
    sxx = sum((x - mx) ** 2 for x in xs)
    if n < 2 or sxx == 0.0:
        return 0.0, my
    slope = sum((x - mx) * (y - my) for x, y in zip(xs, ys)) / sxx
    return slope, my - slope * mx


def fit_parabola_vertex(xs, ys):
    """The depth of the top of the least-squares parabola through the points,
    None when it opens upwards or its top lies outside them."""
    n = len(xs)
    mx = sum(xs) / n
    u = [x - mx for x in xs]  # centred, for a well-conditioned system
    s1, s2, s3, s4 = (sum(t ** k for t in u) for k in (1, 2, 3, 4))
    t0, t1, t2 = sum(ys), sum(t * y for t, y in zip(u, ys)), sum(t * t * y for t, y in zip(u, ys))
    # Normal equations for y = c0 + c1 u + c2 u^2, solved by Cramer's rule.
    matrix = [[n, s1, s2], [s1, s2, s3], [s2, s3, s4]]
    det = determinant(matrix)
    if det == 0.0:
        return None
    c1 = determinant([[n, t0, s2], [s1, t1, s3], [s2, t2, s4]]) / det
    c2 = determinant([[n, s1, t0], [s1, s2, t1], [s2, s3, t2]]) / det
    if c2 >= 0.0:
        return None
    top = mx - c1 / (2.0 * c2)
    return top if xs[0] <= top <= xs[-1] else None


def determinant(m):
    return (m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
            m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]))


def depth_of_maximum(depths, pdd, peak):
    """The top of the parabola fitted to the points around the highest one
    that lie within PEAK_BAND of it, so that the noise of one point does not
    decide where the maximum lies; the highest point when fewer than three
    points lie there or the parabola does not peak among them."""
    first, last = peak, peak
    while first > 0 and pdd[first - 1] >= 100.0 - PEAK_BAND:
        first -= 1
    while last < len(pdd) - 1 and pdd[last + 1] >= 100.0 - PEAK_BAND:
        last += 1
    if last - first < 2:
        return depths[peak]
    top = fit_parabola_vertex(depths[first:last + 1], pdd[first:last + 1])
    return top if top is not None else depths[peak]


def half_value_depth(depths, pdd, peak):
    """The first depth beyond the maximum where the curve falls to 50 %,
    interpolated linearly between the two points around it."""
    for j in range(peak, len(pdd) - 1):
        if pdd[j] >= 50.0 > pdd[j + 1]:
            return depths[j] + (pdd[j] - 50.0) * (depths[j + 1] - depths[j]) / (pdd[j] - pdd[j + 1])
    return None


def steepest_tangent(depths, pdd, peak):
    """The tangent at the steepest descent beyond the maximum: (slope,
    intercept). The points of the fall between FALL_BAND per cent are fitted
    with a cubic, whose inflection is the steepest point; a smooth fit, so
    that the noise of single points neither tilts the tangent nor, by picking
    the steepest of many noisy slopes, makes it too steep. With fewer than
    TANGENT_POINTS points there, the straight line through TANGENT_POINTS
    neighbouring points with the most negative slope."""
    fall = [j for j in range(peak, len(pdd)) if FALL_BAND[0] <= pdd[j] <= FALL_BAND[1]]
    if len(fall) >= TANGENT_POINTS:
        line = cubic_inflection_tangent([depths[j] for j in fall], [pdd[j] for j in fall])
        if line is not None:
            return line
    best = None
    for start in range(peak, len(pdd) - TANGENT_POINTS + 1):
        line = fit_line(depths[start:start + TANGENT_POINTS], pdd[start:start + TANGENT_POINTS])
        if best is None or line[0] < best[0]:
            best = line
    return best if best is not None and best[0] < 0.0 else None


def cubic_inflection_tangent(xs, ys):
    """The tangent of the least-squares cubic through the points at its
    inflection (at the points' middle when the cubic has none among them)."""
    mx = sum(xs) / len(xs)
    u = [x - mx for x in xs]
    normal = [[sum(t ** (i + k) for t in u) for k in range(4)] + [sum(t ** i * y for t, y in zip(u, ys))]
              for i in range(4)]
    c = solve_linear(normal)
    if c is None:
        return None
    at = -c[2] / (3.0 * c[3]) if c[3] != 0.0 else 0.0
    if not u[0] <= at <= u[-1]:
        at = 0.0
    slope = c[1] + 2.0 * c[2] * at + 3.0 * c[3] * at * at
    value = c[0] + c[1] * at + c[2] * at * at + c[3] * at ** 3
    if slope >= 0.0:
        return None
    return slope, value - slope * (mx + at)


def solve_linear(rows):
    """Gaussian elimination with partial pivoting of an augmented matrix; None when singular."""
    n = len(rows)
    m = [list(row) for row in rows]
    for col in range(n):
        pivot = max(range(col, n), key=lambda r: abs(m[r][col]))
        if abs(m[pivot][col]) < 1e-300:
            return None
        m[col], m[pivot] = m[pivot], m[col]
        for r in range(col + 1, n):
            factor = m[r][col] / m[col][col]
            for k in range(col, n + 1):
                m[r][k] -= factor * m[col][k]
    x = [0.0] * n
    for r in reversed(range(n)):
        x[r] = (m[r][n] - sum(m[r][k] * x[k] for k in range(r + 1, n))) / m[r][r]
    return x


def analyse_depth_dose(depths, pdd):
    """R100, R50 and Rp of a percent depth dose given at increasing depths.

    R100 is the depth of the largest dose (the top of a parabola fitted to
    the points within PEAK_BAND per cent of the highest); R50 the depth beyond it where the
    dose falls to 50 %; Rp, the practical range, the depth where the tangent
    at the steepest descent meets the bremsstrahlung tail: the straight line
    fitted to the points deeper than the tangent's zero by half the tangent's
    fall from 100 % to 0 (by then the electrons' toe has gone; zero when no
    point lies there, a level line through a single one)."""
    figures = DepthDoseFigures()
    if not pdd:
        return figures
    peak = max(range(len(pdd)), key=lambda j: pdd[j])
    figures.r100 = depth_of_maximum(depths, pdd, peak)
    figures.r50 = half_value_depth(depths, pdd, peak)
    figures.tangent = steepest_tangent(depths, pdd, peak)
    if figures.tangent is None:
        return figures
    slope, intercept = figures.tangent
    tail_start = -intercept / slope + 50.0 / -slope
    deeper = [(x, y) for x, y in zip(depths, pdd) if x > tail_start]
    figures.tail = fit_line([x for x, _ in deeper], [y for _, y in deeper]) if deeper else (0.0, 0.0)
    tail_slope, tail_intercept = figures.tail
    if tail_slope > slope:
        figures.rp = (tail_intercept - intercept) / (slope - tail_slope)
    return figures


def read_bracketing_planes(text):
    """The table "Coordinate planes bracketing the cells" of an output file:
    {cell label: ((x min, x max), (y min, y max), (z min, z max))}, None for
    an axis without planes on both sides."""
    planes = {}
    at = text.find("Coordinate planes bracketing the cells")
    if at < 0:
        return planes
    for line in text[at:].splitlines()[3:]:
        words = line.split()
        if len(words) != 8 or not words[0].isdigit():
            break
        axes = []
        for k in (2, 4, 6):
            try:
                axes.append((float(words[k]), float(words[k + 1])))
            except ValueError:
                axes.append(None)
        planes[words[1]] = tuple(axes)
    return planes


def parse_cell_list(text):
    """Cell labels from "1-40,45": a list of strings in the given order."""
    labels = []
    for part in text.split(","):
        part = part.strip()
        if CELL_RANGE.match(part):
            first, last = (int(x) for x in part.split("-", 1))
            step = 1 if last >= first else -1
            labels.extend(str(k) for k in range(first, last + step, step))
        elif part:
            labels.append(part)
    return labels


def fwhm(energy, a, b, c):
    """The detector's full width at half maximum at an energy:
    FWHM(E) = a + b sqrt(E + c E^2), in the unit of E."""
    return a + b * math.sqrt(max(0.0, energy + c * energy * energy))


def fold_gaussian(edges, values, errors, a, b, c):
    """The spectrum over the bins (edges) folded with a Gaussian whose FWHM at
    each bin's centre is fwhm(centre, a, b, c): each bin's content is spread
    over the bins by the Gaussian's integral over them (what falls outside the
    edges is lost). The errors are folded as independent variances."""
    n = len(values)
    folded = [0.0] * n
    variance = [0.0] * n
    for i in range(n):
        if values[i] == 0.0:
            continue
        centre = 0.5 * (edges[i] + edges[i + 1])
        sigma = fwhm(centre, a, b, c) / FWHM_PER_SIGMA
        for j in range(n):
            weight = bin_share(edges[j], edges[j + 1], centre, sigma)
            folded[j] += weight * values[i]
            if errors is not None:
                variance[j] += (weight * errors[i]) ** 2
    return folded, [math.sqrt(v) for v in variance] if errors is not None else None


def bin_share(low, high, centre, sigma):
    """The share of a Gaussian (or, for sigma 0, of a point) in [low, high)."""
    if sigma <= 0.0:
        return 1.0 if low <= centre < high else 0.0
    scale = sigma * math.sqrt(2.0)
    return 0.5 * (math.erf((high - centre) / scale) - math.erf((low - centre) / scale))


if __name__ == "__main__":
    sys.stderr.write("depth_dose.py: a module of scripts/plot_tally.py, not a command: draw a depth dose with "
                     "scripts/plot_tally.py --pdd, fold a spectrum with --fwhm\n")
    sys.exit(2)
