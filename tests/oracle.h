// Independent round-trip counter for the tests.
//
// Sweeps the points once in index order. Every inner point joins the forward
// leg, the return leg (read backwards, from point 1 up to point n) or neither;
// the state is the pair (last forward stop, last return stop), and w[a][b]
// counts the ways to reach it. Point n closes both legs. O(n^3), 64-bit sums.
// Unlike the generator's backtracking it enumerates nothing, keeps no marks
// and tests every hop's length directly, without relying on rising positions.
#pragma once

#include <utility>
#include <vector>

namespace oracle {

struct Pt {
  int pos, reach, back;
};

// p[0] is point 1, p.back() is point n.
inline long long trips(const std::vector<Pt>& p) {
  const int k = static_cast<int>(p.size());
  if (k == 1) return 1;  // the trip that never leaves point 1
  // Forward hop a -> c uses a's reach; return hop c -> b uses c's reach.
  auto fwd = [&](int a, int c) { return p[c].pos - p[a].pos <= p[a].reach; };
  auto ret = [&](int b, int c) { return p[c].pos - p[b].pos <= p[c].reach; };
  std::vector<std::vector<long long>> w(k, std::vector<long long>(k, 0));
  w[0][0] = 1;
  for (int c = 1; c + 1 < k; ++c) {
    auto nw = w;  // c on neither leg
    for (int a = 0; a < c; ++a)
      for (int b = 0; b < c; ++b) {
        if (!w[a][b]) continue;
        if (fwd(a, c)) nw[c][b] += w[a][b];
        if (p[c].back && ret(b, c)) nw[a][c] += w[a][b];
      }
    w = std::move(nw);
  }
  long long s = 0;
  for (int a = 0; a + 1 < k; ++a)
    for (int b = 0; b + 1 < k; ++b)
      if (fwd(a, k - 1) && ret(b, k - 1)) s += w[a][b];
  return s;
}

}  // namespace oracle
