#include "truth/box_matches.h"

#include "transfer/zone_transfer.h"

namespace {

// Zone z is carried as z + kRelabel, which the start zone 11 never equals.
constexpr int16_t kRelabel = 100;

}  // namespace

RulePrototype PrepareRulePrototype(const Mesh& prototype) {
  RulePrototype rule;
  rule.mesh.kel = prototype.kel;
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
  Transfer({&box, 1}, prototype.mesh, target, TransferSearch::Indexed, &pass);
  out.resize(target.zone.size());
  for (size_t i = 0; i < out.size(); ++i) {
    const int16_t zone = target.zone[i];
    out[i] = zone > kRelabel ? static_cast<int16_t>(zone - kRelabel) : int16_t{0};
  }
}

void RunBoxRule(const BoxTable& boxes, const Mesh& prototype, Mesh& target, const ElementPass& pass) {
  Transfer(BoxesInUse(boxes), prototype, target, TransferSearch::Indexed, &pass);
}
