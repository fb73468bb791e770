/*
 * Holds the global geometry tables and the helpers that grow them, find records by identifier, and
 * note which surfaces, macrobodies and transformations a definition names. Each record's raw
 * pointer and count fields point into vectors owned beside its table, and the Bind functions set
 * them again. A Bind call must follow any change to those vectors, because growing a vector can
 * move its buffer. The views returned by ParserTables and AnalysisTables point into the tables as
 * well, so they should be taken after the last append.
 */
#include "driver/directives/geometry_records.h"

#include <cstdio>

#include "geometry/surface_functions.h"

namespace directives {
GEOMETRYRECORDS geometry;
GEOMETRYPRECISION geometryPrecision;
}  // namespace directives

namespace {

// An empty vector always yields nullptr, so a record's pointer is null exactly when its list is
// empty.
template <typename T>
T* DataOrNull(std::vector<T>& v) {
  return v.empty() ? nullptr : v.data();
}

// An empty row sets both outputs to null. Otherwise there is one pointer per list (null for an
// empty list): lists of sizes {0,2,1} give {nullptr, lists[1].data(), lists[2].data()}.
void BindEntryRow(ENTRYROW& row, uint16_t** count, uint16_t*** lists) {
  if (row.count.empty()) {
    *count = nullptr;
    *lists = nullptr;
    return;
  }
  row.listPointers.resize(row.lists.size());
  for (size_t s = 0; s < row.lists.size(); ++s) row.listPointers[s] = DataOrNull(row.lists[s]);
  *count = row.count.data();
  *lists = row.listPointers.data();
}

}  // namespace

// The four vectors stay the same length; size() reads surfaces alone.
void REGIONLIST::Append(uint16_t surface, int8_t sense, int16_t macrobodyReference, int16_t facetNumber) {
  surfaces.push_back(surface);
  senses.push_back(sense);
  surfMacrobody.push_back(macrobodyReference);
  surfFacet.push_back(facetNumber);
}

// Compacts in place, keeping order; removed needs an entry for every k below size(). For example,
// surfaces {3,5,7} with removed {false,true,false} become {3,7}.
void REGIONLIST::Keep(const std::vector<bool>& removed) {
  size_t kept = 0;
  for (size_t k = 0; k < surfaces.size(); ++k) {
    if (removed[k]) continue;
    surfaces[kept] = surfaces[k];
    senses[kept] = senses[k];
    surfMacrobody[kept] = surfMacrobody[k];
    surfFacet[kept] = surfFacet[k];
    ++kept;
  }
  surfaces.resize(kept);
  senses.resize(kept);
  surfMacrobody.resize(kept);
  surfFacet.resize(kept);
}

// This is the complement of Keep, so it must be called before Keep on the same flags.
REGIONLIST REGIONLIST::Removed(const std::vector<bool>& removed) const {
  REGIONLIST out;
  for (size_t k = 0; k < surfaces.size(); ++k) {
    if (removed[k]) out.Append(surfaces[k], senses[k], surfMacrobody[k], surfFacet[k]);
  }
  return out;
}

namespace {

// Negative indices are ignored. The vector grows with zeros to reach i: at size 2, i=5 gives size
// 6 with only entry 5 set.
void MarkNamed(std::vector<uint8_t>* named, int32_t i) {
  if (i < 0) return;
  if (static_cast<size_t>(i) >= named->size()) named->resize(static_cast<size_t>(i) + 1, 0);
  (*named)[static_cast<size_t>(i)] = 1;
}

// Negative or out-of-range indices read as not named, without growing the vector.
bool Named(const std::vector<uint8_t>& named, int32_t i) {
  return i >= 0 && static_cast<size_t>(i) < named.size() && named[static_cast<size_t>(i)] != 0;
}

}  // namespace

void MarkSurfaceNamed(int32_t s) { MarkNamed(&directives::geometry.surfaceNamed, s); }

void MarkMacrobodyNamed(int32_t m) { MarkNamed(&directives::geometry.macrobodyNamed, m); }

void MarkTransformNamed(int32_t t) { MarkNamed(&directives::geometry.transformNamed, t); }

// A macrobody reference of 0 means none; otherwise its magnitude minus one is the macrobody index,
// so -3 and 3 both mark index 2.
void MarkRegionNamed(const REGIONLIST& r) {
  for (size_t k = 0; k < r.size(); ++k) {
    MarkSurfaceNamed(r.surfaces[k]);
    const int32_t reference = r.surfMacrobody[k];
    if (reference != 0) MarkMacrobodyNamed((reference < 0 ? -reference : reference) - 1);
  }
}

bool SurfaceNamed(int32_t s) { return Named(directives::geometry.surfaceNamed, s); }

bool MacrobodyNamed(int32_t m) { return Named(directives::geometry.macrobodyNamed, m); }

bool TransformNamed(int32_t t) { return Named(directives::geometry.transformNamed, t); }

// Facets, whose macrobody field is zero or more, are skipped; the scan is linear and the first
// match wins.
int32_t FindPlainSurface(int32_t identifier) {
  for (int32_t i = 0; i < directives::geometry.nSurfaces; ++i) {
    const SURFACE& s = directives::geometry.surf[static_cast<size_t>(i)];
    if (s.macrobody < 0 && s.identifier == identifier) return i;
  }
  return -1;
}

int32_t FindMacrobody(int32_t identifier) {
  for (int32_t i = 0; i < directives::geometry.nMacrobodies; ++i) {
    if (directives::geometry.macrobodies[static_cast<size_t>(i)].identifier == identifier) return i;
  }
  return -1;
}

int32_t FindCell(int32_t identifier) {
  for (int32_t i = 0; i < directives::geometry.nCells; ++i) {
    if (directives::geometry.cell[static_cast<size_t>(i)].number == identifier) return i;
  }
  return -1;
}

int32_t FindTransform(int32_t identifier) {
  for (int32_t i = 0; i < directives::geometry.nTransforms; ++i) {
    if (directives::geometry.transforms[static_cast<size_t>(i)].identifier == identifier) return i;
  }
  return -1;
}

// The distance tolerance is worked out for each pair of surfaces; the first coinciding surface is
// returned.
int32_t FindSameSurface(const SURFACE& s) {
  for (int32_t k = 0; k < directives::geometry.nSurfaces; ++k) {
    const SURFACE& old = directives::geometry.surf[static_cast<size_t>(k)];
    const double tolerance = SameSurfaceTolerance(&s, &old, directives::geometryPrecision.distancePrecision);
    if (SameSurface(&s, &old, tolerance, directives::geometryPrecision.anglePrecision)) return k;
  }
  return -1;
}

// Capacity is checked before the push. nSurfaces stays equal to surf.size(), and *index is written
// only on success.
Status AppendSurface(const SURFACE& s, int32_t* index) {
  if (directives::geometry.nSurfaces >= kMaxSurfaces) {
    printf("Error: The number of surfaces is greater than %d.\n", kMaxSurfaces);
    return kInputError;
  }
  directives::geometry.surf.push_back(s);
  *index = directives::geometry.nSurfaces++;
  return kOk;
}

// Only checks; callers call it before building a macrobody, as DefineGeneralMacrobody and
// CopyMacrobody do.
Status CheckMacrobodyCapacity() {
  if (directives::geometry.nMacrobodies < kMaxMacrobodies) return kOk;
  printf("Error: The number of macrobodies is greater than %d.\n", kMaxMacrobodies);
  return kInputError;
}

// Both tables are pushed together so their indices match. Binding comes after the push because the
// pointers must target the stored lists, not the argument.
void AppendMacrobody(MACROBODY rec, MACROBODYARRAYS arrays) {
  rec.nFacets = static_cast<uint16_t>(arrays.size());
  directives::geometry.macrobodies.push_back(rec);
  directives::geometry.macrobodyArrays.push_back(std::move(arrays));
  BindMacrobodyArrays(directives::geometry.nMacrobodies++);
}

// The table grows only when n is a multiple of kCellTableGrowth: n=0 resizes to 20 records, n=20
// to 40. nCells is not incremented here, and a later growth can leave the returned reference
// dangling.
CELL& NewCellRecord() {
  const int32_t n = directives::geometry.nCells;
  if (n % kCellTableGrowth == 0) {
    directives::geometry.cell.resize(static_cast<size_t>(n) + kCellTableGrowth);
    directives::geometry.cellArrays.resize(static_cast<size_t>(n) + kCellTableGrowth);
    directives::geometry.givenCellVolume.resize(static_cast<size_t>(n) + kCellTableGrowth, -1.0);
    directives::geometry.analysisStatus.resize(static_cast<size_t>(n) + kCellTableGrowth, 0);
  }
  // The slot is cleared on every call, so an earlier record's data never leaks into a new cell.
  directives::geometry.cell[static_cast<size_t>(n)] = CELL{};
  directives::geometry.cellArrays[static_cast<size_t>(n)] = CELLARRAYS{};
  directives::geometry.givenCellVolume[static_cast<size_t>(n)] = -1.0;
  directives::geometry.analysisStatus[static_cast<size_t>(n)] = 0;
  return directives::geometry.cell[static_cast<size_t>(n)];
}

// The counts are truncated to uint16_t.
void BindCellArrays(int32_t i) {
  CELL& c = directives::geometry.cell[static_cast<size_t>(i)];
  CELLARRAYS& a = directives::geometry.cellArrays[static_cast<size_t>(i)];
  c.nSurf = static_cast<uint16_t>(a.region.size());
  c.surfaces = DataOrNull(a.region.surfaces);
  c.senses = DataOrNull(a.region.senses);
  c.surfMacrobody = DataOrNull(a.region.surfMacrobody);
  c.surfFacet = DataOrNull(a.region.surfFacet);
  c.innerCellCount = static_cast<int32_t>(a.innerCells.size());
  c.innerCells = DataOrNull(a.innerCells);
  for (int row = 0; row < kCellEntryRows; ++row)
    BindEntryRow(a.entry[row], &c.cellEntryCount[row], &c.cellEntryList[row]);
  size_t slots = 0;
  // nEntrySlots is the longest count row: row sizes {0,4,2} give 4.
  for (const ENTRYROW& row : a.entry) slots = row.count.size() > slots ? row.count.size() : slots;
  c.nEntrySlots = static_cast<uint16_t>(slots);
}

void BindMacrobodyArrays(int32_t i) {
  MACROBODY& m = directives::geometry.macrobodies[static_cast<size_t>(i)];
  MACROBODYARRAYS& a = directives::geometry.macrobodyArrays[static_cast<size_t>(i)];
  m.nFacets = static_cast<uint16_t>(a.size());
  m.facetSurfaces = DataOrNull(a.surfaces);
  m.facetSenses = DataOrNull(a.senses);
  m.surfMacrobody = DataOrNull(a.surfMacrobody);
  m.surfFacet = DataOrNull(a.surfFacet);
}

void BindUnionCells(int32_t i) {
  CELLUNION& u = directives::geometry.unionData[static_cast<size_t>(i)];
  std::vector<int16_t>& cells = directives::geometry.unionCells[static_cast<size_t>(i)];
  u.nCells = static_cast<uint16_t>(cells.size());
  u.cells = DataOrNull(cells);
}

// Only the first nSurfaces, nMacrobodies and nCells records count, whatever the vectors' capacity.
GeometryTablesView ParserTables() {
  return GeometryTablesView{DataOrNull(directives::geometry.surf),        directives::geometry.nSurfaces,
                            DataOrNull(directives::geometry.macrobodies), directives::geometry.nMacrobodies,
                            DataOrNull(directives::geometry.cell),        directives::geometry.nCells};
}

GeometryAnalysis AnalysisTables() {
  GeometryAnalysis g{};
  g.surf = DataOrNull(directives::geometry.surf);
  g.cells = DataOrNull(directives::geometry.cell);
  g.nCells = directives::geometry.nCells;
  g.tol =
      AnalysisTolerances{directives::geometryPrecision.anglePrecision, directives::geometryPrecision.maxDistanceRatio};
  g.console = stdout;
  return g;
}

// When withSign is false, a sense of 0 is passed; the text is bounded by the 128-byte buffer.
std::string RegionItemText(const REGIONLIST& r, size_t k, bool withSign) {
  char text[128];
  FormatSurfaceId(&directives::geometry.surf[r.surfaces[k]], withSign ? r.senses[k] : 0, r.surfMacrobody[k],
                  r.surfFacet[k], DataOrNull(directives::geometry.macrobodies), text, sizeof text);
  return text;
}

namespace {

// Entry k of r names its surface alone: a plain surface or a single facet.
bool NamedAlone(const REGIONLIST& r, size_t k) { return r.surfMacrobody[k] == 0 || r.surfFacet[k] < 0; }

// The kept list still bounds the region by the surface of entry k of r, on its side.
bool StillBounds(const REGIONLIST& kept, const REGIONLIST& r, size_t k) {
  for (size_t i = 0; i < kept.size(); ++i) {
    if (kept.surfaces[i] == r.surfaces[k] && kept.senses[i] == r.senses[k]) return true;
  }
  return false;
}

}  // namespace

// A dropped entry whose surface and sense are also in kept goes unnamed. For example, dropped -4
// with kept holding -4 yields nothing.
std::vector<std::string> NamedDroppedItems(const REGIONLIST& kept, const REGIONLIST& dropped) {
  std::vector<std::string> named;
  for (size_t k = 0; k < dropped.size(); ++k) {
    if (NamedAlone(dropped, k) && !StillBounds(kept, dropped, k)) named.push_back(RegionItemText(dropped, k));
  }
  return named;
}

// The redundant lists are turned as well, so later warnings keep the same regions. Only sense
// values change, so no Bind call is needed.
void ReverseSenseEverywhere(int32_t s) {
  auto reverse = [s](REGIONLIST& r) {
    for (size_t k = 0; k < r.size(); ++k) {
      if (r.surfaces[k] == s) r.senses[k] = static_cast<int8_t>(-r.senses[k]);
    }
  };
  for (MACROBODYARRAYS& m : directives::geometry.macrobodyArrays) reverse(m);
  for (int32_t c = 0; c < directives::geometry.nCells; ++c) {
    reverse(directives::geometry.cellArrays[static_cast<size_t>(c)].region);
    reverse(directives::geometry.cellArrays[static_cast<size_t>(c)].redundant);
  }
}

// The cell table goes back to one empty record, with its volume at -1.0 and its status at 0.
void ResetGeometryTables() {
  directives::geometry = GEOMETRYRECORDS{};
  directives::geometryPrecision = GEOMETRYPRECISION{};
}
