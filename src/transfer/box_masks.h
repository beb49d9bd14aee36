// Which boxes hold each centroid, found once for all boxes instead of once per
// box: bit k-1 of an element's mask is set when its centroid lies strictly
// inside box k. The tests compare the floats' bits as integers, which raises
// nothing; a stretch in which a centroid coordinate or a box limit is not a
// number is marked, and the transfer then decides its elements with the box
// tests themselves, in its own order, so that the trap fires where it always did.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "base/huge_pages.h"
#include "base/work_threads.h"
#include "mesh/mesh.h"
#include "mesh/zone_box.h"

struct BoxMasks {
  int32_t boxCount = 0;
  HugePageVector<uint32_t> bits;      // per element (from 0)
  std::vector<unsigned char> raised;  // per stretch of kStretch elements
  // When asked for: each box's members as one bit per element, 64 elements to
  // a word, so that a box's members are found without a look at every
  // element. Element e is in box k when bit e % 64 of
  // memberWords[(k - 1) * wordsPerBox + e / 64] is set; a stretch owns 64 words.
  HugePageVector<uint64_t> memberWords;
  std::size_t wordsPerBox = 0;
  // The element at index i (from 0) lies in a marked stretch.
  bool RaisedAtIndex(int32_t i) const { return raised[static_cast<std::size_t>(i / kStretch)] != 0; }
};

// The masks of boxes 1..boxCount (at most 20; box k at boxes[k - 1]) for
// elements 1..kel of `mesh`, and the member words when `memberWords` is set.
// `beside`, when given, runs on the calling thread while the other threads
// find the masks (ShareJobs' `first`): work that raises nothing.
void FindBoxMasks(const ZoneBox* boxes, int32_t boxCount, const Mesh& mesh, BoxMasks& masks,
                  bool memberWords = false, const std::function<void()>& beside = nullptr);

constexpr int32_t kWordsPerStretch = kStretch / 64;

// The members that words [first, last) of a box's member words hold.
int32_t MemberCount(const uint64_t* words, int32_t first, int32_t last);
static_assert(kStretch % 64 == 0, "a stretch is a whole number of member words");

// The masks of elements [first, last) (from 0), for FindBoxMasks and for tests
// that hold it against InsideBox. Gives true when a coordinate or a limit is
// not a number (the masks of such a stretch are not to be used).
bool BoxMaskKernel(const ZoneBox* boxes, int32_t boxCount, const float* xc, const float* yc, const float* zc,
                   int32_t first, int32_t last, uint32_t* bits);
