/*
 * Turns the figures of an audit into JSON text by joining strings, so commas, line breaks and
 * braces are placed by hand. AuditJson lays out the outer object, takes the nested one for the
 * zones from ZonesJson and labels each misplaced pair with ZonePairKey. An empty whole gives 0 for
 * the shares of the outer object but null for a zone's precision and recall.
 */
#include "files/audit_json.h"

#include "tool_output.h"

namespace {

// The test keeps an audit without cells or volume from dividing by zero: 3 of 4 gives 0.75, 0 of 0
// gives 0.
double Fraction(double part, double whole) { return whole > 0.0 ? part / whole : 0.0; }

// part / whole, or null where there is no whole.
std::string ShareText(double part, double whole) { return whole > 0.0 ? NumberText(part / whole) : "null"; }

std::string Key(const std::string& name) { return "\"" + name + "\": "; }

// Starts at index 1, so entry 0 of the zones is not listed and each key is the index itself,
// without the + 1 that ZonePairKey adds to a given zone.
std::string ZonesJson(const AuditFigures& f) {
  std::string out;
  for (int z = 1; z < kTrueZones; ++z) {
    const ZoneTally& s = f.zones[z];
    // A zone is dropped only if it is empty on both sides; one with given cells but no true ones
    // stays, and its recall_cells is null.
    if (s.givenCells == 0 && s.trueCells == 0 && s.givenVolume == 0.0 && s.trueVolume == 0.0) continue;
    // The separator goes before an entry, so no comma trails the last one, which JSON forbids.
    out += out.empty() ? "\n" : ",\n";
    out += "    \"" + std::to_string(z) + "\": {";
    out += Key("given_cells") + std::to_string(s.givenCells) + ", ";
    out += Key("true_cells") + std::to_string(s.trueCells) + ", ";
    out += Key("agree_cells") + std::to_string(s.agreeCells) + ", ";
    out += Key("given_volume") + NumberText(s.givenVolume) + ", ";
    out += Key("true_volume") + NumberText(s.trueVolume) + ", ";
    out += Key("agree_volume") + NumberText(s.agreeVolume) + ", ";
    // Precision divides the agreement by what was given, recall by what is true: with 10 given, 8
    // true and 6 agreeing cells they are 0.6 and 0.75.
    out += Key("precision_cells") +
           ShareText(static_cast<double>(s.agreeCells), static_cast<double>(s.givenCells)) + ", ";
    out += Key("recall_cells") +
           ShareText(static_cast<double>(s.agreeCells), static_cast<double>(s.trueCells)) + ", ";
    out += Key("precision_volume") + ShareText(s.agreeVolume, s.givenVolume) + ", ";
    out += Key("recall_volume") + ShareText(s.agreeVolume, s.trueVolume) + "}";
  }
  return out.empty() ? "{}" : "{" + out + "\n  }";
}

}  // namespace

// Only g is shifted, so t and g mean the same zone when t equals g + 1: (3, 3) reads "3->4".
std::string ZonePairKey(int t, int g) { return std::to_string(t) + "->" + std::to_string(g + 1); }

std::string AuditJson(const AuditFigures& f, const std::string& prototype, const std::string& target) {
  const ZoneJudgement& j = f.whole;
  std::string out = "{\n";
  // One name is enough to bring in both keys; the other is then written as an empty string.
  if (!prototype.empty() || !target.empty()) {
    out += "  \"prototype\": \"" + prototype + "\",\n";
    out += "  \"target\": \"" + target + "\",\n";
  }
  out += "  \"cells\": " + std::to_string(j.cells) + ",\n";
  out += "  \"volume\": " + NumberText(j.volume) + ",\n";
  // A share from 0 to 1 here, with the count under agree_cell_count; inside a zone's object the
  // same key agree_cells holds a count.
  out += "  \"agree_cells\": " +
         NumberText(Fraction(static_cast<double>(j.agreeCells), static_cast<double>(j.cells))) + ",\n";
  out += "  \"agree_volume\": " + NumberText(Fraction(j.agreeVolume, j.volume)) + ",\n";
  out += "  \"agree_cell_count\": " + std::to_string(j.agreeCells) + ",\n";
  out += "  \"outside_cells\": " + std::to_string(j.outsideCells) + ",\n";
  out += "  \"outside_volume\": " + NumberText(j.outsideVolume) + ",\n";
  std::string volumes, cells;
  // Both texts grow in the same pass under the same test, so they carry the same keys in the same
  // order, and one separator serves both.
  for (int t = 0; t < kTrueZones; ++t) {
    for (int g = 0; g < kZoneCount; ++g) {
      if (j.misplacedCells[t][g] == 0 && j.misplacedVolume[t][g] == 0.0) continue;
      const std::string sep = volumes.empty() ? "" : ", ";
      volumes += sep + "\"" + ZonePairKey(t, g) + "\": " + NumberText(j.misplacedVolume[t][g]);
      cells += sep + "\"" + ZonePairKey(t, g) + "\": " + std::to_string(j.misplacedCells[t][g]);
    }
  }
  out += "  \"misplaced\": {" + volumes + "},\n";
  out += "  \"misplaced_cells\": {" + cells + "},\n";
  out += "  \"by\": \"" + std::string(f.by == AuditMeasure::Overlap ? "overlap" : "centroid") + "\",\n";
  out += "  \"inside_cells\": " + std::to_string(f.insideCells) + ",\n";
  out += "  \"inside_volume\": " + NumberText(f.insideVolume) + ",\n";
  // Same numerator as agree_cells over a different whole: 90 agreeing of 120 cells, 100 of them
  // inside, give 0.75 there and 0.9 here.
  out += "  \"inside_agree_cells\": " +
         NumberText(Fraction(static_cast<double>(j.agreeCells), static_cast<double>(f.insideCells))) + ",\n";
  out += "  \"inside_agree_volume\": " + NumberText(Fraction(j.agreeVolume, f.insideVolume)) + ",\n";
  out += "  \"zones\": " + ZonesJson(f) + ",\n";
  out += "  \"face_centroids\": " + std::to_string(f.faceCentroids) + ",\n";
  out += "  \"folded_centroids\": " + std::to_string(f.foldedCentroids) + ",\n";
  out += "  \"two_zone_centroids\": " + std::to_string(f.twoZoneCentroids) + ",\n";
  // The last member has no comma; a key added after it needs one here.
  out += "  \"inverted_prototype_elements\": " + std::to_string(f.prototypeShapes.inverted) + "\n";
  out += "}\n";
  return out;
}
