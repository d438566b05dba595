#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace vemra::bench {

// The value that `percent` of `values` do not exceed, by the nearest rank
// (50: the median, 100: the largest); 0 for no values.
inline double percentile(std::vector<double> values, int percent) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, values.size() * static_cast<std::size_t>(percent) / 100)];
}

} // namespace vemra::bench
