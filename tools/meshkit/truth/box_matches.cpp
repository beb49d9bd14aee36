/*
 * Runs fill's box rule through Transfer, for one box or for the whole table, and describes boxes
 * that cannot match. PrepareRulePrototype must come before BoxMatches, which relies on the shifted
 * zones to tell a match from an untouched element; RunBoxRule takes the plain prototype.
 */
#include "truth/box_matches.h"

#include <algorithm>

#include "transfer/zone_transfer.h"

namespace {

// Zone z is carried as z + kRelabel, which the start zone 11 never equals.
constexpr int16_t kRelabel = 100;

// Why `box` can match nothing, "" when it can match.
std::string Faults(const ZoneBox& box) {
  // Collects every fault, limits first and tolerances after: XMIN 2, XMAX 1 and DY -1 give "XMIN
  // above XMAX, DY below 0".
  std::string faults;
  const auto add = [&faults](const std::string& fault) { faults += (faults.empty() ? "" : ", ") + fault; };
  const struct {
    const char* axis;
    float low, high, tolerance;
  } axes[] = {{"X", box.xmin, box.xmax, box.dx},
              {"Y", box.ymin, box.ymax, box.dy},
              {"Z", box.zmin, box.zmax, box.dz}};
  for (const auto& a : axes) {
    const bool above = a.low > a.high;
    if (!above && a.low != a.high) continue;
    std::string fault = a.axis;
    fault += above ? "MIN above " : "MIN equal to ";
    fault += a.axis;
    fault += "MAX";
    add(fault);
  }
  for (const auto& a : axes) {
    if (a.tolerance < 0.0f) add(std::string("D") + a.axis + " below 0");
  }
  return faults;
}

}  // namespace

RulePrototype PrepareRulePrototype(const Mesh& prototype) {
  RulePrototype rule;
  rule.mesh.kel = prototype.kel;
  // No nodes are carried over, only centroids and zones.
  rule.mesh.nz = 0;
  rule.mesh.xc = prototype.xc;
  rule.mesh.yc = prototype.yc;
  rule.mesh.zc = prototype.zc;
  rule.mesh.zone = prototype.zone;
  for (int16_t& zone : rule.mesh.zone) zone = static_cast<int16_t>(zone + kRelabel);
  return rule;
}

void BoxMatches(const ZoneBox& box, const RulePrototype& prototype, Mesh& target, const ElementPass& pass,
                std::vector<int16_t>& out) {
  // This overwrites target.zone with shifted codes, so a caller that needs the earlier zones must
  // keep a copy.
  Transfer({&box, 1}, prototype.mesh, target, TransferSearch::Indexed, &pass);
  out.resize(target.zone.size());
  for (size_t i = 0; i < out.size(); ++i) {
    const int16_t zone = target.zone[i];
    // 114 becomes zone 14, and 111 a real match in zone 11; a plain 11 was never matched and
    // becomes 0.
    out[i] = zone > kRelabel ? static_cast<int16_t>(zone - kRelabel) : int16_t{0};
  }
}

void RunBoxRule(const BoxTable& boxes, const Mesh& prototype, Mesh& target, const ElementPass& pass) {
  Transfer(BoxesInUse(boxes), prototype, target, TransferSearch::Indexed, &pass);
}

bool MatchesNothing(const ZoneBox& box) { return !Faults(box).empty(); }

std::vector<std::string> BoxTableNotes(const BoxTable& table) {
  std::vector<std::string> notes;
  if (table.KZON == 0) notes.emplace_back("KZON 0: fill uses no box, every target element keeps zone 11");
  // The clamp keeps k within the table's boxes whatever KZON holds.
  for (int k = 1; k <= std::clamp(table.KZON, 0, kMaxBoxes); ++k) {
    const std::string faults = Faults(BoxOf(table, k));
    if (!faults.empty())
      notes.push_back("box " + std::to_string(k) + ": " + faults + ", fill matches nothing in it");
  }
  return notes;
}
