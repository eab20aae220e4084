// The point table, the counter and the draws, exercised in-process.
#include "../gen.cpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "oracle.h"

namespace {

using oracle::Pt;

// Put an instance into the point table as the generator would see it.
void load(const std::vector<Pt>& p) {
  reset();
  n = static_cast<int>(p.size());
  for (int i = 0; i < n; ++i) A[i + 1] = {p[i].pos, p[i].reach, p[i].back};
}

bool marksClear() {
  return std::all_of(Ck, Ck + 30, [](int c) { return c == 0; });
}

std::vector<Pt> table() {
  std::vector<Pt> p;
  for (int i = 1; i <= n; ++i) p.push_back({A[i].pos, A[i].reach, A[i].back});
  return p;
}

struct Case {
  const char* what;
  std::vector<Pt> p;  // points 1, 2, ... as (pos, reach, back)
  int want;
};

TEST(Counter, SmallInstances) {
  const Case cases[] = {
      {"all hops allowed", {{0, 10, 1}, {5, 10, 1}, {10, 10, 1}}, 3},
      {"point 2 barred from return", {{0, 10, 1}, {5, 10, 0}, {10, 10, 1}}, 2},
      {"landing ignores point 1's flag", {{0, 10, 0}, {5, 10, 1}, {10, 10, 1}}, 3},
      {"reach is inclusive", {{0, 5, 1}, {5, 10, 1}, {10, 10, 1}}, 1},
      {"point 2 out of reach", {{0, 4, 1}, {5, 10, 1}, {10, 10, 1}}, 0},
      {"return uses point 2 only if forward skips it",
       {{0, 10, 1}, {5, 5, 1}, {10, 5, 1}},
       1},
      {"forward must use point 2, return needs it", {{0, 5, 1}, {5, 5, 1}, {10, 5, 1}}, 0},
      {"single point", {{0, 1, 1}}, 1},
      {"two points, both hops fit", {{0, 3, 0}, {3, 3, 0}}, 1},
      {"two points, return too short", {{0, 3, 1}, {3, 2, 1}}, 0},
  };
  for (const Case& c : cases) {
    load(c.p);
    EXPECT_EQ(f(1), c.want) << c.what;
    EXPECT_TRUE(marksClear()) << c.what;
    EXPECT_EQ(oracle::trips(c.p), c.want) << "oracle: " << c.what;
  }
}

// Random instances of up to 12 points, tuned so that zero and positive counts
// both occur often, compared with the independent counter.
TEST(Counter, MatchesOracle) {
  std::mt19937 rng(12345);
  auto in = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  int zero = 0, positive = 0;
  for (int it = 0; it < 4000; ++it) {
    std::vector<Pt> p(in(1, 12));
    int pos = 0, maxReach = in(1, 15), maxGap = in(1, 6), barred = in(0, 3);
    for (Pt& q : p) {
      q = {pos, in(1, maxReach), in(0, 3) < barred ? 0 : 1};
      pos += in(1, maxGap);
    }
    load(p);
    const long long want = oracle::trips(p);
    ASSERT_EQ(f(1), want) << "instance " << it << " of " << p.size() << " points";
    ASSERT_TRUE(marksClear());
    (want ? positive : zero)++;
  }
  EXPECT_GT(zero, 500);
  EXPECT_GT(positive, 500);
}

// Every hop allowed over 20 points: 3^18 trips, the most a case can have,
// which the 32-bit sums must hold.
TEST(Counter, FullTwentyPointsFitsInt) {
  std::vector<Pt> p;
  for (int i = 0; i < 20; ++i) p.push_back({i * 5, 100, 1});
  load(p);
  EXPECT_EQ(f(1), 387420489);  // 3^18
  EXPECT_EQ(oracle::trips(p), 387420489);
  EXPECT_TRUE(marksClear());
}

TEST(PointTable, ResetLeavesNothingBehind) {
  for (int i = 0; i < 30; ++i) {
    A[i] = {i + 7, i + 8, 1};
    Ck[i] = 1;
  }
  reset();
  for (int i = 0; i < 30; ++i) {
    EXPECT_EQ(A[i].pos, 0) << i;
    EXPECT_EQ(A[i].reach, 0) << i;
    EXPECT_EQ(A[i].back, 0) << i;
    EXPECT_EQ(Ck[i], 0) << i;
  }
  // A smaller instance after a full one keeps none of the old points.
  draw(20);
  draw(1);
  ASSERT_EQ(n, 5);
  for (int i = 6; i < 30; ++i) EXPECT_EQ(A[i].pos | A[i].reach | A[i].back, 0) << i;
}

// Every drawn instance has the shape the input files promise, for the case
// numbers in use and for smaller ones where n and the reach bound shrink.
TEST(Draw, InstancesKeepTheirInvariants) {
  for (int t : {-3, 0, 6, 16, 20, 21, 22}) {
    const int wantN = std::min(20, t + 4), m = std::min(100, 5 * wantN);
    bool firstBarred = false, innerBarred = false;
    for (int it = 0; it < 300; ++it) {
      draw(t);
      ASSERT_EQ(n, wantN) << t;
      EXPECT_EQ(A[1].pos, 0);
      for (int i = 1; i <= n; ++i) {
        EXPECT_TRUE(i == 1 || A[i - 1].pos < A[i].pos) << t << " point " << i;
        EXPECT_LE(A[i].pos, 100);
        EXPECT_GE(A[i].reach, 1);
        EXPECT_LE(A[i].reach, m) << t;
        EXPECT_TRUE(A[i].back == 0 || A[i].back == 1);
      }
      EXPECT_EQ(A[n].back, 1) << t;
      for (int i = n + 1; i < 30; ++i) EXPECT_EQ(A[i].pos | A[i].reach | A[i].back, 0);
      if (n > 1) firstBarred |= A[1].back == 0;
      for (int i = 2; i < n; ++i) innerBarred |= A[i].back == 0;
      if (n <= 12) {
        EXPECT_EQ(f(1), oracle::trips(table())) << t;
      }
    }
    EXPECT_TRUE(firstBarred || wantN < 2) << t;
    EXPECT_TRUE(innerBarred || wantN < 3) << t;
  }
}

}  // namespace
