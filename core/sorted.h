// Sorted arrays, which the default walk and the lint rules look names up
// in: sorted once, then searched by halves.
#pragma once

#include "containers.h"

namespace varnhold {

// The index of the first item of `v`, which is in order, that does not come
// `before` what is looked for; v.size() when every item does.
template <typename T, typename Before>
size_t partition_point(const Vec<T>& v, Before before) {
  size_t low = 0, high = v.size();
  while (low < high) {
    const size_t mid = low + (high - low) / 2;
    if (before(v[mid])) {
      low = mid + 1;
    } else {
      high = mid;
    }
  }
  return low;
}

// A name and what it stands for (an index).
struct Named {
  Text name;
  size_t index;
};

// Sorts by the name, then by the index, so that the first item of a name
// has its lowest index and the order does not depend on qsort's.
inline void sort_named(Vec<Named>& v) {
  if (v.size() < 2) return;
  qsort(v.data(), v.size(), sizeof(Named), [](const void* a, const void* b) {
    const Named& x = *static_cast<const Named*>(a);
    const Named& y = *static_cast<const Named*>(b);
    const int c = compare(x.name, y.name);
    return c != 0 ? c : (x.index > y.index) - (x.index < y.index);
  });
}

// The position in the sorted `v` of the first item with this name, or npos
// when none has it.
inline size_t find(const Vec<Named>& v, Text name) {
  const size_t at = partition_point(
      v, [&](const Named& n) { return compare(n.name, name) < 0; });
  return at < v.size() && v[at].name == name ? at : npos;
}

}  // namespace varnhold
