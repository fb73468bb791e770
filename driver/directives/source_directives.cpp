/*
 * Reads the source directives (PART, BEAM, SOURCE_POSITION, SOURCE_DIRECTION) into
 * directives::source and the simple-geometry layer directives (THICK, CONC, Surface) into
 * directives::layer. HandleSourceDirective matches the keyword against a table and runs its
 * handler through RunDirectiveLine. Each handler takes the rest of the line with TakeWord, checks
 * it, and prints an error and returns false on the first bad word. The positionGiven and
 * directionGiven flags set the order: BEAM sets both and is refused once either is set, so BEAM
 * excludes the other two, and each of those is accepted once. ResetSourceDirectives puts back the
 * starting state.
 */
#include "driver/directives/source_directives.h"

#include <cmath>
#include <cstdio>

#include "core/physical_constants.h"
#include "core/text.h"
#include "driver/directives/geometry_records.h"
#include "driver/directives/material_directives.h"
#include "driver/directives/value_directives.h"
#include "driver/input/input_reader.h"
#include "driver/input/lenient_reading.h"
#include "driver/input/value_forms.h"
#include "geometry/frames.h"

namespace directives {
// Starts from DefaultSource(), the same value ResetSourceDirectives writes back.
SOURCEDESCRIPTION source = DefaultSource();
// The same seven values that ResetSourceDirectives restores; keep the two in step.
LAYERGEOMETRY layer = {0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0};
}  // namespace directives

namespace {

// Degrees to radians: 180 degrees gives pi.
constexpr double kDegree = 3.141592653589793 / 180.0;

// ---- Reading vectors ----------------------------------------------------------

enum VectorRead { kVectorRead, kVectorShort, kVectorInvalid };

// Reads count numbers (whole tokens); on a bad token *badToken points at it.
VectorRead ReadNumbers(double* values, int count, const char** badToken) {
  // Stops at the first failure; the values read before it stay written in values.
  for (int i = 0; i < count; ++i) {
    const char* token = TakeWord();
    // The line ran out before count words were read.
    if (token == nullptr) return kVectorShort;
    if (!ReadWholeNumber(token, &values[i])) {
      *badToken = token;
      return kVectorInvalid;
    }
  }
  return kVectorRead;
}

// Reads count numbers, printing shortMessage or invalidMessage ("%s") on failure.
bool ReadNumbersOrReport(double* values, int count, const char* shortMessage, const char* invalidMessage) {
  const char* bad = nullptr;
  switch (ReadNumbers(values, count, &bad)) {
    case kVectorRead:
      return true;
    case kVectorShort:
      printf("%s", shortMessage);
      return false;
    case kVectorInvalid:
      printf(invalidMessage, bad);
      return false;
  }
  // Reached only for a value outside the three enumerators.
  return false;
}

// Unit vector along (a, b, c); false when all three are zero.
bool UnitVector(const double* abc, VECTOR* unit) {
  const VECTOR v = Init(abc[0], abc[1], abc[2]);
  const double norm = Norm(v);
  // Only an exactly zero vector is refused; any non-zero one, however short, is normalised.
  if (norm == 0.0) return false;
  *unit = v / norm;
  return true;
}

// ---- PART, THICK, CONC, Surface, BEAM -----------------------------------------

bool HandlePart(const char*) {
  const char* token = TakeWord();
  if (token == nullptr) {
    printf("Error: Particle type specification is missing.\n");
    return false;
  }
  static const char* const kKinds[] = {"E", "P", "E+"};
  // The index into kKinds is the stored code: "E" 0, "P" 1, "E+" 2, so reordering the table
  // changes the codes.
  for (uint8_t kind = 0; kind < 3; ++kind) {
    if (EqualNoCase(token, kKinds[kind])) {
      directives::source.part = kind;
      return true;
    }
  }
  printf("Error: Particle type specification is incorrect (should be \"E\", \"P\" or \"E+\").\n");
  return false;
}

bool HandleThick(const char*) {
  if (!RequireSimpleGeometry("THICK")) return false;
  const char* token = TakeWord();
  if (token == nullptr) {
    printf("Error: Thickness value is missing.\n");
    return false;
  }
  // Read leniently (the leading number); a negative value is a mass
  // thickness, g/cm^2, turned into cm by the layer's density at set-up. A
  // thickness that is not a finite number cannot describe a layer.
  const double w = LenientNumberOf("THICK", token);
  if (!std::isfinite(w)) {
    printf("Error: Invalid thickness value \"%s\" (should be a finite number).\n", token);
    return false;
  }
  // May be negative, which marks a mass thickness.
  directives::layer.w = w;
  return true;
}

bool HandleConc(const char*) {
  if (!RequireSimpleGeometry("CONC")) return false;
  const char* token = TakeWord();
  if (token == nullptr) {
    printf("Error: Concentration value is missing.\n");
    return false;
  }
  // The whole word must be the number: "-2,699" would otherwise be -2 g/cm3.
  if (!ReadWholeNumber(token, &directives::layer.concentration)) {
    printf("Error: Invalid concentration value \"%s\".\n", token);
    return false;
  }
  // Zero is refused, but a negative concentration is accepted.
  if (directives::layer.concentration == 0.0) {
    printf("Error: Concentration value is zero.\n");
    return false;
  }
  return true;
}

bool HandleSurface(const char*) {
  if (!RequireSimpleGeometry("Surface")) return false;
  // The six numbers are a point x, y, z on the front surface, then the normal components a, b, c.
  double v[6];
  if (!ReadNumbersOrReport(
          v, 6, "Error: Number of entries in specification of the front surface of the layer is less than 6.\n",
          "Error: Invalid number \"%s\" in specification of the front surface of the layer.\n")) {
    return false;
  }
  double a = v[3], b = v[4], c = v[5];
  // A normal along z alone is set to exactly +1 or -1 instead of being divided by its norm; (0, 0,
  // -5) gives c = -1.
  if (a == 0.0 && b == 0.0) {
    if (c == 0.0) {
      printf(
          "Error in values of components of the normal vector of the front surface of the layer (at least one of them "
          "must be non-zero).\n");
      return false;
    }
    c = c > 0.0 ? 1.0 : -1.0;
  } else {
    // For example (3, 0, 4) has norm 5 and becomes (0.6, 0, 0.8).
    const double norm = std::sqrt(a * a + b * b + c * c);
    a /= norm;
    b /= norm;
    c /= norm;
  }
  directives::layer.surface_A = a;
  directives::layer.surface_B = b;
  directives::layer.surface_C = c;
  // Keeps the z coordinate of the given point.
  directives::layer.surface_Z = v[2];
  // D makes a x + b y + c z + D zero at the point: point (0, 0, 2) with normal (0, 0, 1) gives D =
  // -2.
  directives::layer.surface_D = -(a * v[0] + b * v[1] + c * v[2]);
  return true;
}

bool HandleBeam(const char*) {
  // Either flag blocks BEAM, and BEAM sets both, so BEAM and SOURCE_POSITION or SOURCE_DIRECTION
  // never both succeed.
  if (directives::source.positionGiven || directives::source.directionGiven) {
    printf(
        "Error: Keyword \"BEAM\" cannot be used after specifying the initial position or the direction of the source "
        "particles.\n");
    return false;
  }
  double v[6];
  if (!ReadNumbersOrReport(v, 6, "Error: Number of entries in specification of the incident beam is less than 6.\n",
                           "Error: Invalid number \"%s\" in specification of the incident beam.\n")) {
    return false;
  }
  VECTOR direction;
  if (!UnitVector(v + 3, &direction)) {
    printf(
        "Error in values of components of the direction vector of the incident beam (at least one of them must be "
        "non-zero).\n");
    return false;
  }
  directives::source.beamOrigin = Init(v[0], v[1], v[2]);
  // A beam starts at its origin, so the source centre is that point.
  directives::source.sourceCenter = directives::source.beamOrigin;
  directives::source.beam_A = direction.x;
  directives::source.beam_B = direction.y;
  directives::source.beam_C = direction.z;
  // BEAM fixes both types together: a point source with a parallel beam.
  directives::source.sourcePositionType = kPointSource;
  directives::source.sourceDirectionType = kParallelBeam;
  directives::source.positionGiven = true;
  directives::source.directionGiven = true;
  return true;
}

// ---- SOURCE_POSITION -------------------------------------------------------------

constexpr const char* kPositionTypeText =
    "(it should be 1 for a point source, 2 for a rotationally symmetric distribution on a plane, or 3 for a uniform "
    "distribution inside an arbitrary cell with finite dimensions).\n";

// A non-negative length of the plane source (whole number).
bool ReadPlaneSourceLength(const char* missing, const char* invalid, double* value) {
  const char* token = TakeWord();
  if (token == nullptr) {
    printf("%s", missing);
    return false;
  }
  // Zero is allowed; negative values and words that are not wholly a number are refused.
  if (!ReadWholeNumber(token, value) || *value < 0.0) {
    printf(invalid, token);
    return false;
  }
  return true;
}

bool ReadPlaneSource() {
  // Checked first so a line ending after the centre gets its own message.
  if (!LineHasMoreWords()) {
    printf("Error: Missing specification of the source surface normal.\n");
    return false;
  }
  double n[3];
  if (!ReadNumbersOrReport(
          n, 3, "Error: At least one of the three components of the source surface normal has not been specified.\n",
          "Error: \"%s\" is not a valid value of a component of a source surface normal.\n")) {
    return false;
  }
  if (!UnitVector(n, &directives::source.sourceNormal)) {
    printf(
        "Error in values of components of the source surface normal vector (at least one of them must be non-zero).\n");
    return false;
  }
  if (!ReadPlaneSourceLength(
          "Error: Missing value of the radius of the area with constant surface density of the source.\n",
          "Error: \"%s\" is not a valid value of the radius of the area with constant surface density of the source.\n",
          &directives::source.sourceConstantDensityRadius) ||
      !ReadPlaneSourceLength("Error: Missing value of the source Gaussian RMS width.\n",
                             "Error: \"%s\" is not a valid value of the source Gaussian RMS width.\n",
                             &directives::source.sourceRMSwidth)) {
    return false;
  }
  // With zero radius and zero width the source becomes a point, so no frame is built;
  // HandleSourcePosition then copies the centre to beamOrigin.
  if (directives::source.sourceConstantDensityRadius == 0.0 && directives::source.sourceRMSwidth == 0.0) {
    directives::source.sourcePositionType = kPointSource;  // a plane source of no extent is a point
  } else {
    // The position frame is built only for a plane source with some extent.
    MakeFrame(directives::source.Q_source_position, directives::source.sourceNormal,
              directives::geometryPrecision.anglePrecision);
  }
  return true;
}

// The source cell: a defined cell, the first cell of its union when it has one.
bool FindSourceCell(const char* token, int32_t identifier) {
  const int32_t index = FindCell(identifier);
  // A negative index means no cell has this identifier.
  if (index < 0) {
    printf("Error: Undefined cell identifier \"%s\" in the definition of the source cell.\n", token);
    return false;
  }
  const int32_t u = directives::geometry.cell[static_cast<size_t>(index)].unionIndex;
  // A cell inside a union (u >= 0) is accepted only when it is the union's first cell.
  if (u >= 0 && directives::geometry.unionCells[static_cast<size_t>(u)][0] != index) {
    printf(
        "Error: A cell that is a part of a union can be defined as a source cell only if it is the first cell of the "
        "union.\n");
    return false;
  }
  directives::source.sourceCell = index;
  return true;
}

bool ReadCellSource() {
  // The caller has checked LineHasMoreWords, so token is not null here.
  const char* token = TakeWord();
  int64_t id = 0;
  // Identifiers run from 1 to INT32_MAX.
  if (!ReadWholeInteger(token, &id) || id < 1 || id > INT32_MAX) {
    printf("Error: \"%s\" is not a valid identifier of the source cell.\n", token);
    return false;
  }
  return FindSourceCell(token, static_cast<int32_t>(id));
}

bool HandleSourcePosition(const char*) {
  if (!RequireComplexGeometry("SOURCE_POSITION")) return false;
  if (directives::source.positionGiven) {
    printf("Error: Keyword \"SOURCE_POSITION\" cannot be used after specifying the position of the source.\n");
    return false;
  }
  const char* token = TakeWord();
  if (token == nullptr) {
    printf("Error: Missing specification of the source position type %s", kPositionTypeText);
    return false;
  }
  int64_t type = 0;
  // Types run from kPointSource to kCellSource, which the message gives as 1 to 3.
  if (!ReadWholeInteger(token, &type) || type < kPointSource || type > kCellSource) {
    printf("Error: Invalid specification of the source position type \"%s\" %s", token, kPositionTypeText);
    return false;
  }
  // Stored before the rest is read; a later failure leaves it set while positionGiven stays false.
  directives::source.sourcePositionType = static_cast<int32_t>(type);
  if (!LineHasMoreWords()) {
    printf("Error: Missing specification of the source position.\n");
    return false;
  }
  // A cell source is given by a cell identifier; point and plane sources by a centre.
  if (type == kCellSource) {
    if (!ReadCellSource()) return false;
  } else {
    double c[3];
    if (!ReadNumbersOrReport(c, 3,
                             "Error: At least one of the three source center coordinates has not been specified.\n",
                             "Error: \"%s\" is not a valid value of a source coordinate.\n")) {
      return false;
    }
    directives::source.sourceCenter = Init(c[0], c[1], c[2]);
    if (type == kPlaneSource && !ReadPlaneSource()) return false;
    // Tests the stored type, not type, because ReadPlaneSource may have turned a plane of no
    // extent into a point.
    if (directives::source.sourcePositionType == kPointSource)
      directives::source.beamOrigin = directives::source.sourceCenter;
  }
  // Set only after every part of the line has been read.
  directives::source.positionGiven = true;
  return true;
}

// ---- SOURCE_DIRECTION ------------------------------------------------------------

constexpr const char* kDirectionTypeText =
    "(it should be 1 for a parallel beam, 2 for a uniform distribution inside a cone, or 3 for the isotropic "
    "distribution).\n";

bool ReadConeAngle() {
  const char* token = TakeWord();
  if (token == nullptr) {
    printf("Error: Missing specification of the source cone angle.\n");
    return false;
  }
  double degrees = 0.0;
  const bool formed = ReadWholeNumber(token, &degrees);
  const double angle = degrees * kDegree;
  // Both limits are strict, and the negated test also refuses NaN.
  if (!formed || !(angle > 0.0 && angle < kPi)) {
    printf("Error: \"%s\" is not a valid value of the source cone angle (it must be between 0 and 180 degrees).\n",
           token);
    return false;
  }
  directives::source.sourceConeCos = std::cos(angle);
  // 1 - cos(angle) without the cancellation, which leaves a few rounding
  // steps of it below 1e-5 degree and none below 6e-7 degree.
  const double halfSine = std::sin(0.5 * angle);
  directives::source.sourceConeOneMinusCos = 2.0 * halfSine * halfSine;
  // Built from beam_A, beam_B and beam_C, so the axis must be stored before this call.
  MakeFrame(directives::source.Q_source_direction,
            Init(directives::source.beam_A, directives::source.beam_B, directives::source.beam_C),
            directives::geometryPrecision.anglePrecision);
  return true;
}

bool HandleSourceDirection(const char*) {
  if (!RequireComplexGeometry("SOURCE_DIRECTION")) return false;
  if (directives::source.directionGiven) {
    printf(
        "Error: Keyword \"SOURCE_DIRECTION\" cannot be used after specifying the direction of the source particles.\n");
    return false;
  }
  const char* token = TakeWord();
  if (token == nullptr) {
    printf("Error: Missing specification of the source direction type %s", kDirectionTypeText);
    return false;
  }
  int64_t type = 0;
  if (!ReadWholeInteger(token, &type) || type < kParallelBeam || type > kIsotropic) {
    printf("Error: Invalid specification of the source direction type \"%s\" %s", token, kDirectionTypeText);
    return false;
  }
  directives::source.sourceDirectionType = static_cast<int32_t>(type);
  // An isotropic source reads no vector, and the beam components keep their earlier values.
  if (type != kIsotropic) {
    if (!LineHasMoreWords()) {
      printf("Error: Missing specification of the source direction vector.\n");
      return false;
    }
    double d[3];
    if (!ReadNumbersOrReport(
            d, 3, "Error: At least one of three components of the source direction vector has not been specified.\n",
            "Error: \"%s\" is not a valid value of a component of the source direction vector.\n")) {
      return false;
    }
    VECTOR axis;
    if (!UnitVector(d, &axis)) {
      printf(
          "Error in values of components of the direction vector of the incident beam (at least one of them must be "
          "non-zero).\n");
      return false;
    }
    // Stored before ReadConeAngle, which builds its frame from these three.
    directives::source.beam_A = axis.x;
    directives::source.beam_B = axis.y;
    directives::source.beam_C = axis.z;
    if (type == kConeBeam && !ReadConeAngle()) return false;
  }
  directives::source.directionGiven = true;
  return true;
}

// ---- The keyword table ----------------------------------------------------------

struct SOURCEKEYWORD {
  const char* keyword;
  bool (*handler)(const char* word);
};

// A keyword's index is kSourceKeywordBase plus its place here, so reordering the table changes the
// indices.
const SOURCEKEYWORD sourceKeywords[] = {
    {"PART", HandlePart},
    {"THICK", HandleThick},
    {"CONC", HandleConc},
    {"Surface", HandleSurface},
    {"BEAM", HandleBeam},
    {"SOURCE_POSITION", HandleSourcePosition},
    {"SOURCE_DIRECTION", HandleSourceDirection},
};
constexpr int kSourceKeywordCount = static_cast<int>(sizeof(sourceKeywords) / sizeof(sourceKeywords[0]));

}  // namespace

bool HandleSourceDirective(const char* word) {
  for (int i = 0; i < kSourceKeywordCount; ++i) {
    if (EqualNoCase(word, sourceKeywords[i].keyword)) {
      // RunDirectiveLine receives the index and the handler, and its result is returned.
      return RunDirectiveLine(kSourceKeywordBase + i, sourceKeywords[i].handler, word);
    }
  }
  // No keyword of this module matched.
  return false;
}

void ListSourceDirectives(KEYWORDNAMES* names) {
  // Added in table order.
  for (const SOURCEKEYWORD& k : sourceKeywords) AddKeywordName(names, k.keyword);
}

void ResetSourceDirectives() {
  directives::source = DefaultSource();
  directives::layer = LAYERGEOMETRY{0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0};
}
