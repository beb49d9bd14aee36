// The figures of an audit as JSON: the text of meshkit audit --json, and what
// fillmesh.audit gives as a dict (the same keys, without the two names).
#pragma once

#include <string>

#include "truth/audit_figures.h"

// The JSON object, one key a line; `prototype` and `target` are the names
// given, left out where both are empty.
std::string AuditJson(const AuditFigures& figures, const std::string& prototype, const std::string& target);

// "T->G": true zone T, given zone index g (zone g + 1).
std::string ZonePairKey(int t, int g);
