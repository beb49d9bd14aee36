// Large arrays are touched page by page when first written; a fault of a small
// page costs far more than copying its bytes, so big arrays ask for huge pages
// before their first touch.
#pragma once

#include <cstddef>
#include <vector>

#include "recio/os_calls.h"

// Sizes `v` to `count` items, advising huge pages for new storage before it is touched.
template <typename T, typename A>
void ResizeForBulk(std::vector<T, A>& v, std::size_t count) {
  if (count > v.capacity()) {
    v.reserve(count);
    OsAdviseHugePages(v.data(), count * sizeof(T));
  }
  v.resize(count);
}

// The same for assign(count, value).
template <typename T, typename A>
void AssignForBulk(std::vector<T, A>& v, std::size_t count, const T& value) {
  v.clear();
  if (count > v.capacity()) {
    v.reserve(count);
    OsAdviseHugePages(v.data(), count * sizeof(T));
  }
  v.assign(count, value);
}
