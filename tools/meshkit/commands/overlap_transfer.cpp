/*
 * Turns a table of overlap volumes between target elements and prototype zones into a zone for
 * each target element, warnings about badly shaped elements, a volume balance and a file of
 * fractions. The table is one flat array with kTrueZones volumes per target element, where column
 * 0 is the volume outside the prototype. The functions share nothing but this table and leave it
 * unchanged. The balance also needs a zone per element, in the table's order, such as
 * LargestShares returns.
 */
#include "commands/overlap_transfer.h"

#include <algorithm>
#include <cstdio>

#include "files/vtu_file.h"
#include "tool_output.h"

namespace {

// Points into the table itself, so the result holds only as long as the table's storage does; e
// counts from 0.
const double* Row(const OverlapTable& table, size_t e) { return &table.zoneVolume[e * kTrueZones]; }

}  // namespace

std::vector<int16_t> LargestShares(const OverlapTable& table) {
  std::vector<int16_t> given(table.body.size(), 0);
  for (size_t e = 0; e < given.size(); ++e) given[e] = static_cast<int16_t>(LargestShareZone(table, e));
  return given;
}

std::vector<std::string> ShapeWarnings(const OverlapTable& table) {
  std::vector<std::string> lines;
  // A count of 0 adds no line, so first is used only when there is such an element.
  auto add = [&](const char* mesh, int64_t count, int32_t first, const char* what) {
    if (count == 0) return;
    lines.push_back("warning: " + std::to_string(count) + " " + mesh + " elements are " + what +
                    " (first: element " + std::to_string(first) + ", " + kCountingFromOne + ")");
  };
  const ShapeCount target = CountShapes(table.targetShape);
  const ShapeCount prototype = CountShapes(table.prototypeShape);
  add("target", target.inverted, target.firstInverted, "inverted; each counts by the body it encloses");
  add("target", target.flat, target.firstFlat, "flat; they hold no volume and follow --outside");
  add("target", target.twisted, target.firstTwisted,
      "twisted; their tetrahedra count as often as they cover a point, so their own shares still add up to "
      "1");
  add("prototype", prototype.inverted, prototype.firstInverted,
      "inverted; each counts by the body it encloses");
  add("prototype", prototype.flat, prototype.firstFlat, "flat; they hold no volume");
  add("prototype", prototype.twisted, prototype.firstTwisted,
      "twisted; where they fold, the prototype covers space twice and shares near them may add up to more "
      "than 1");
  return lines;
}

// Sets the prototype volume found inside the target against the volume of the elements given each
// zone. An element of body 2 with 1.5 in zone 1 and 0.5 in zone 2, given zone 1, yields
// differences of +0.5 and -0.5. Each entry of zones is used as an index and must lie from 0 to
// kTrueZones - 1.
std::string BalanceText(const OverlapTable& table, const std::vector<int16_t>& zones) {
  double inside[kTrueZones] = {}, takes[kTrueZones] = {};
  int64_t mixed = 0;
  for (size_t e = 0; e < zones.size(); ++e) {
    const double* row = Row(table, e);
    double largest = 0.0;
    for (int z = 0; z < kTrueZones; ++z) inside[z] += row[z];
    // Starts at 1 so that volume outside the prototype cannot pass for the largest share.
    for (int z = 1; z < kTrueZones; ++z) largest = std::max(largest, row[z]);
    takes[zones[e]] += table.body[e];
    // An element wholly outside the prototype has no largest share and is not mixed. Multiplying
    // by the body instead of dividing avoids a division by zero for flat elements.
    if (largest > 0.0 && largest < kMixedShare * table.body[e]) ++mixed;
  }
  std::string out = "zone  prototype inside   target given      difference        relative\n";
  for (int z = 1; z < kTrueZones; ++z) {
    if (inside[z] == 0.0 && takes[z] == 0.0) continue;
    const double difference = takes[z] - inside[z];
    char line[160];
    std::snprintf(line, sizeof line, "%4d  %-17s  %-16s  %-16s  %s\n", z,
                  Formatted(inside[z], "%.9g").c_str(), Formatted(takes[z], "%.9g").c_str(),
                  Formatted(difference, "%.9g").c_str(),
                  inside[z] != 0.0 ? Formatted(difference / inside[z], "%.3e").c_str() : "-");
    out += line;
  }
  out += "outside the prototype " + Formatted(inside[0], "%.9g") + "\n";
  out += "mixed elements (largest share below " + Formatted(kMixedShare, "%g") + ") " +
         std::to_string(mixed) + "\n";
  return out;
}

std::string WriteFractions(const std::string& name, const MeshPair& pair, const OverlapTable& table) {
  const size_t kel = table.body.size();
  // The initializer sets only entry 0, so the outside fraction is written even if no prototype
  // element has zone 0.
  bool present[kTrueZones] = {true};
  for (const int16_t z : pair.prototype.zone) present[z] = true;
  // The form's volumes and the shares in double, every digit, so that the
  // file shows the conservation the shares keep.
  std::vector<VtuCellArray> arrays(1, {"volume", {table.body.begin(), table.body.end()}, true});
  for (int z = 0; z < kTrueZones; ++z) {
    if (!present[z]) continue;
    // This reference is good only until the next emplace_back, which may move the arrays.
    VtuCellArray& array = arrays.emplace_back();
    array.name = "fraction_" + std::to_string(z);
    array.wide = true;
    array.values.resize(kel);
    for (size_t e = 0; e < kel; ++e) {
      const double body = table.body[e];
      // An element without volume counts as wholly outside, so its fractions still add up to 1.
      const double share = body > 0.0 ? Row(table, e)[z] / body : (z == 0 ? 1.0 : 0.0);
      array.values[e] = std::clamp(share, 0.0, 1.0);
    }
  }
  // These are the zones pair.target holds at the time of the call, not ones worked out from the
  // table.
  std::vector<int32_t> zones(pair.target.zone.begin(), pair.target.zone.end());
  return WriteVtu(name, pair.target, zones, arrays);
}
