// The tests of the whole-run tests' own machinery under Wine: what they
// start again when Wine could not start a run, and what they report. Run
// with tests/wine-standin as the runner (GEN_RUNNER), in front of Wine's
// loader (STANDIN_REAL): each test sets how the stand-in fails the
// program's starts (STANDIN_MODE) and reads what each start found in its
// directory (STANDIN_LOG). A fault of the machinery here can turn a fault
// of the program into a pass, or hide a failure, with every other test
// green, so each of these fails where the machinery:
//   - starts a run again in an area other than its first start found
//     (its set-up left out, a hook's work not made again);
//   - says nothing of a run that ended before strace stopped it;
//   - starts a run, or one of Wine's own steps, other than three times in
//     all where every start fails;
//   - starts again a run whose area cannot be made again.
#include <gtest/gtest-spi.h>

// The harness is written for run_test, which uses all of it; here only
// its retries and stops are.
#pragma GCC diagnostic ignored "-Wunused-function"
#include "harness.h"

namespace {

// What the stand-in logged: for each directory, what each start of the
// program found there, in order.
std::map<std::string, Argv> found(const fs::path& log) {
  std::map<std::string, Argv> m;
  std::istringstream is(slurp(log));
  for (std::string line; std::getline(is, line);) {
    const auto tab = line.find('\t');
    if (tab != std::string::npos) m[line.substr(0, tab)].push_back(line.substr(tab + 1));
  }
  return m;
}

// The failures that `f` reports, intercepted: the test does not fail by
// them, and checks them instead.
Argv failuresOf(const std::function<void()>& f) {
  ::testing::TestPartResultArray got;
  {
    ::testing::ScopedFakeTestPartResultReporter r(
        ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &got);
    f();
  }
  Argv v;
  for (int i = 0; i < got.size(); ++i) v.push_back(got.GetTestPartResult(i).message());
  return v;
}

// Whether exactly one of `failures` holds `text`, and nothing else failed.
::testing::AssertionResult oneFailure(const Argv& failures, const std::string& text) {
  if (failures.size() == 1 && failures[0].find(text) != std::string::npos)
    return ::testing::AssertionSuccess();
  auto r = ::testing::AssertionFailure() << failures.size() << " failures, not one that says \""
                                         << text << "\"";
  for (const auto& f : failures) r << "\n---\n" << f;
  return r;
}

// Each test under the stand-in, in the mode it sets, with a log of its own.
class Retry : public Traced {
 protected:
  void SetUp() override {
    ASSERT_TRUE(kWine && kRunner.find("wine-standin") != std::string::npos)
        << "these tests run under tests/wine-standin (GEN_RUNNER), as the Windows stage "
           "starts them";
    mode("never");
    ASSERT_EQ(setenv("STANDIN_LOG", log.c_str(), 1), 0) << sysErr("setenv");
    Traced::SetUp();
  }
  void TearDown() override {
    Traced::TearDown();
    mode("never");
    unsetenv("STANDIN_LOG");
    fs::remove_all(top);
  }
  static void mode(const char* m) { setenv("STANDIN_MODE", m, 1); }
  // What the starts in area s's directory found.
  Argv startsIn(const Scratch& s) const { return found(log)[s.dir.string()]; }

  fs::path top = [] {
    std::string t = (fs::temp_directory_path() / "gen-retry-XXXXXX").string();
    if (!mkdtemp(t.data())) throw std::runtime_error(sysErr("mkdtemp"));
    return fs::path(t);
  }();
  fs::path log = top / "log";
};

// The two starts in area s found what `holds` names in it, the same both
// times: the set-up's files, made again for the start made again.
void expectSameArea(const Argv& starts, const Names& holds) {
  ASSERT_EQ(starts.size(), 2u) << "not one start made again";
  EXPECT_EQ(starts[1], starts[0]) << "the start made again found its area changed";
  for (const auto& name : holds)
    EXPECT_NE(starts[0].find(name + " "), std::string::npos) << "no " << name << ": " << starts[0];
}

// Under a first start that fails in every directory, each way of starting a
// run starts it again in its area as the first start found it: a run
// alone, the rows of a table, runAll with its hook, and a run that strace
// stops at a moment of its own.
TEST_F(Retry, StartMadeAgainFindsTheAreaOfTheFirst) {
  mode("first");
  {
    SCOPED_TRACE("Scratch::run");
    Scratch s;
    s.setUp = [](Scratch& a) {
      a.fillOld();
      spill(a.dir / ".20.in.tmp", "stale");
    };
    EXPECT_EQ(s.run(), 0) << s.err();
    expectSameArea(startsIn(s), {".20.in", ".20.in.tmp"});
    EXPECT_EQ(s.names(), kSix);
  }
  {
    SCOPED_TRACE("runRows");
    const char* const rows[] = {"a", "b"};
    runRows(
        rows, [](const char*) { return true; },
        [](const char* r, Scratch& s) { spill(s.dir / r, r); },
        [&](const char* r, const Scratch& s) {
          expectSameArea(startsIn(s), {r});
          EXPECT_EQ(s.ended, 0) << s.err();
        });
  }
  {
    SCOPED_TRACE("runAll with a hook");
    std::deque<Scratch> ss(2);
    runAll(ss, [&](size_t i) { spill(ss[i].dir / "hooked", "made before each start"); });
    for (const auto& s : ss) {
      expectSameArea(startsIn(s), {"hooked"});
      EXPECT_EQ(s.ended, 0) << s.err();
    }
  }
  {
    SCOPED_TRACE("startStopped");
    Scratch s;
    s.setUp = [](Scratch& a) { spill(a.dir / "mine", "mine"); };
    s.wrap = stopAtFirstMove(s);
    EXPECT_EQ(runStopped(s, "its first move", [] {}), 0) << s.err();
    expectSameArea(startsIn(s), {"mine"});
  }
}

// A run that ends before strace stops it is reported as such.
TEST_F(Retry, RunThatEndsBeforeItsStopIsReported) {
  Scratch s;
  s.args = {"nosuch"};
  s.wrap = stopAtFirstMove(s);
  EXPECT_TRUE(oneFailure(failuresOf([&] { runStopped(s, "its first move", [] {}); }),
                         "before strace stopped it at its first move"));
  EXPECT_EQ(startsIn(s).size(), 1u);
}

// Where every start fails, a run is started three times in all, and so is
// one of Wine's own steps, and then the test fails saying so.
TEST_F(Retry, StartedThreeTimesAtMost) {
  mode("always");
  {
    SCOPED_TRACE("Scratch::run");
    Scratch s;
    EXPECT_TRUE(oneFailure(failuresOf([&] { s.run(); }), "started as often as it may be"));
    EXPECT_EQ(startsIn(s).size(), 3u);
  }
  {
    SCOPED_TRACE("runAll");
    std::deque<Scratch> ss(1);
    EXPECT_TRUE(oneFailure(failuresOf([&] { runAll(ss); }), "started as often as it may be"));
    EXPECT_EQ(startsIn(ss[0]).size(), 3u);
  }
  {
    SCOPED_TRACE("wineStep");
    Scratch s;  // its directory, in which the step starts
    const fs::path back = fs::current_path();
    fs::current_path(s.dir);
    const std::string e = wineStep("the warm-up", {kRunner, kExe, "--help"});
    fs::current_path(back);
    EXPECT_NE(e.find("the warm-up failed 3 times"), std::string::npos) << e;
    EXPECT_EQ(startsIn(s).size(), 3u);
  }
}

// A run whose area cannot be made again as its first start found it (made
// by hand, or another area's directory) is not started again: the test
// fails at once, saying why.
TEST_F(Retry, AreaThatCannotBeMadeAgainIsStartedOnce) {
  mode("always");
  {
    SCOPED_TRACE("an area made by hand");
    Scratch s;
    spill(s.dir / "mine", "mine");
    EXPECT_TRUE(oneFailure(failuresOf([&] { s.run(); }), "as the test made its area by hand"));
    EXPECT_EQ(startsIn(s).size(), 1u);
    EXPECT_EQ(slurp(s.dir / "mine"), "mine") << "the area was wiped";
  }
  {
    SCOPED_TRACE("another area's directory");
    Scratch a, b;
    b.dir = a.dir;
    EXPECT_TRUE(
        oneFailure(failuresOf([&] { b.run(); }), "as it ran in another area's directory"));
    EXPECT_EQ(startsIn(a).size(), 1u);
  }
}

}  // namespace
