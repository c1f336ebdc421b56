#pragma once
// The middle of a benchmark's timed runs.

#include <algorithm>
#include <vector>

namespace benchx {

// The median of the timed runs (0 for none).
inline double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace benchx
