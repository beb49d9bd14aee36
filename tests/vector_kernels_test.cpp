// The vectorised kernels against the element-by-element code: every volume,
// single volume and centroid bit for bit, and the same trapped exceptions, over
// random elements and adversarial ones (not-a-number, infinities, huge, tiny and
// subnormal coordinates, mirrored and flat elements); the box-membership masks
// against InsideBox; the jobs shared over one thread and several.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cfenv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <limits>
#include <mutex>
#include <new>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "base/work_threads.h"
#include "geometry/centroids.h"
#include "geometry/element_pass.h"
#include "geometry/element_volume.h"
#include "support/child_run.h"
#include "transfer/box_masks.h"
#include "transfer/box_rule.h"

namespace {

constexpr int kTrapped = FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW;

const float kSpecial[] = {std::numeric_limits<float>::quiet_NaN(),
                          std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity(),
                          3.0e38f,
                          -3.0e38f,
                          1.0e38f,
                          1.0e30f,
                          1.0e20f,
                          1.0e-30f,
                          1.0e-40f,
                          1.0e-45f,
                          -1.0e-45f,
                          0.0f,
                          -0.0f,
                          std::numeric_limits<float>::max(),
                          std::numeric_limits<float>::min()};

// A unit-order hexahedron at (cx, cy, cz) in the program's local node order,
// its nodes moved at random; some elements mirrored, flattened, or given a
// special coordinate on one or more nodes.
void AddElement(Mesh& m, std::mt19937& rng, int kind) {
  static const int corner[8][3] = {{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0},
                                   {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  const float scale = std::pow(10.0f, static_cast<float>(static_cast<int>(rng() % 13) - 6));
  const float c[3] = {unit(rng) * 100.0f, unit(rng) * 100.0f, unit(rng) * 100.0f};
  for (int k = 0; k < 8; ++k) {
    m.x.push_back(c[0] + scale * (static_cast<float>(corner[k][0]) + 0.2f * unit(rng)));
    m.y.push_back(c[1] + scale * (static_cast<float>(corner[k][1]) + 0.2f * unit(rng)));
    m.z.push_back(c[2] + scale * (static_cast<float>(corner[k][2]) + 0.2f * unit(rng)));
  }
  const int32_t base = static_cast<int32_t>(m.x.size()) - 8;
  int32_t order[8] = {0, 1, 2, 3, 4, 5, 6, 7};
  if (kind == 1) {  // mirrored
    std::swap(order[1], order[3]);
    std::swap(order[5], order[7]);
  }
  if (kind == 2) {  // flat: the top face on the bottom one
    for (int k = 4; k < 8; ++k) m.z[static_cast<size_t>(base + k)] = m.z[static_cast<size_t>(base)];
  }
  if (kind >= 3) {  // special values on 1 to 4 coordinates
    const int count = 1 + static_cast<int>(rng() % 4);
    for (int i = 0; i < count; ++i) {
      const size_t n = static_cast<size_t>(base) + rng() % 8;
      HugePageVector<float>& axis = (rng() % 3 == 0) ? m.x : (rng() % 2 == 0) ? m.y : m.z;
      axis[n] = kSpecial[rng() % (sizeof kSpecial / sizeof kSpecial[0])];
    }
  }
  for (int k = 0; k < 8; ++k) m.elemNodes.push_back(base + order[k] + 1);
  m.zone.push_back(static_cast<int16_t>(1 + rng() % 20));
  m.kel += 1;
  m.nz = static_cast<int32_t>(m.x.size());
}

Mesh RandomMesh(int elements, unsigned seed) {
  std::mt19937 rng(seed);
  Mesh m;
  for (int e = 0; e < elements; ++e) AddElement(m, rng, static_cast<int>(rng() % 8));
  return m;
}

// Element e (from 1) alone, for its own flags.
Mesh OneElement(const Mesh& m, int32_t e) {
  Mesh one;
  for (int k = 0; k < 8; ++k) {
    const size_t n =
        static_cast<size_t>(m.elemNodes[static_cast<size_t>(e - 1) * 8 + static_cast<size_t>(k)] - 1);
    one.x.push_back(m.x[n]);
    one.y.push_back(m.y[n]);
    one.z.push_back(m.z[n]);
    one.elemNodes.push_back(k + 1);
  }
  one.zone.push_back(m.zone[static_cast<size_t>(e - 1)]);
  one.kel = 1;
  one.nz = 8;
  return one;
}

template <typename T>
bool SameBits(T a, T b) {
  if (std::isnan(a) && std::isnan(b)) return true;  // payloads never reach any output
  return std::memcmp(&a, &b, sizeof a) == 0;
}

struct Scalar {
  double zoneVolume;
  float elementVolume, xc, yc, zc;
  int flags;
};

Scalar ScalarResults(const Mesh& one) {
  Scalar s;
  std::feclearexcept(FE_ALL_EXCEPT);
  s.zoneVolume = VolumeForZoneSums(one, 1);
  s.elementVolume = ElementVolume(one, kNodesPerElement, 1);
  Mesh copy = one;
  ComputeCentroids(copy);
  s.xc = copy.xc[0];
  s.yc = copy.yc[0];
  s.zc = copy.zc[0];
  s.flags = std::fetestexcept(kTrapped);
  return s;
}

class KernelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fedisableexcept(FE_ALL_EXCEPT);
    std::feclearexcept(FE_ALL_EXCEPT);
  }
  void TearDown() override { SetWorkThreads(0); }
};

TEST_F(KernelTest, EveryElementHasTheBitsAndTheExceptionsOfTheScalarCode) {
  const Mesh mesh = RandomMesh(3000, 1);
  const size_t n = static_cast<size_t>(mesh.kel);
  std::vector<double> zoneVolume(n);
  std::vector<float> elementVolume(n), xc(n), yc(n), zc(n);
  // The whole mesh in one call: lanes of a batch hold different elements.
  ElementKernel(mesh, 0, mesh.kel, zoneVolume.data(), elementVolume.data(), xc.data(), yc.data(), zc.data());
  int flagged = 0;
  for (int32_t e = 1; e <= mesh.kel; ++e) {
    const size_t i = static_cast<size_t>(e - 1);
    const Mesh one = OneElement(mesh, e);
    const Scalar s = ScalarResults(one);
    EXPECT_TRUE(SameBits(zoneVolume[i], s.zoneVolume)) << "element " << e;
    EXPECT_TRUE(SameBits(elementVolume[i], s.elementVolume)) << "element " << e;
    EXPECT_TRUE(SameBits(xc[i], s.xc) && SameBits(yc[i], s.yc) && SameBits(zc[i], s.zc)) << "element " << e;
    // Alone in a batch (the other lanes padding), the kernel raises what the
    // scalar code raises.
    std::feclearexcept(FE_ALL_EXCEPT);
    double z;
    float v, x, y, w;
    ElementKernel(one, 0, 1, &z, &v, &x, &y, &w);
    EXPECT_EQ(std::fetestexcept(kTrapped), s.flags) << "element " << e;
    flagged += s.flags != 0 ? 1 : 0;
  }
  // The adversarial elements do raise: invalid and overflow both occur.
  EXPECT_GT(flagged, 100);
}

TEST_F(KernelTest, ABatchRaisesWhatItsElementsRaise) {
  const Mesh mesh = RandomMesh(800, 2);
  for (int32_t first = 0; first + 8 <= mesh.kel; first += 8) {
    int expected = 0;
    for (int32_t e = first + 1; e <= first + 8; ++e) expected |= ScalarResults(OneElement(mesh, e)).flags;
    std::vector<double> z(static_cast<size_t>(mesh.kel));
    std::vector<float> v(z.size()), x(z.size()), y(z.size()), w(z.size());
    std::feclearexcept(FE_ALL_EXCEPT);
    ElementKernel(mesh, first, first + 8, z.data(), v.data(), x.data(), y.data(), w.data());
    EXPECT_EQ(std::fetestexcept(kTrapped), expected) << "batch at " << first;
  }
}

// A mesh read in place, as meshkit's volumes read it: singles with the local
// node order, and doubles with the node numbers in another order, over a range
// that neither starts nor ends at a whole batch; every volume the scalar code's.
TEST_F(KernelTest, AViewHasTheBitsOfTheScalarVolume) {
  const Mesh mesh = RandomMesh(3003, 4);
  const size_t n = static_cast<size_t>(mesh.kel);
  const int swapped[8] = {0, 3, 2, 1, 4, 5, 6, 7};
  std::vector<int32_t> local(8 * n), reordered(8 * n);
  std::vector<double> points;
  for (size_t j = 0; j < 8 * n; ++j) {
    local[j] = mesh.elemNodes[j] - 1;
    reordered[j - j % 8 + static_cast<size_t>(swapped[j % 8])] = local[j];
  }
  for (size_t node = 0; node < mesh.x.size(); ++node) {
    points.insert(points.end(), {static_cast<double>(mesh.x[node]), static_cast<double>(mesh.y[node]),
                                 static_cast<double>(mesh.z[node])});
  }
  MeshView singles;
  singles.x = mesh.x.data();
  singles.y = mesh.y.data();
  singles.z = mesh.z.data();
  singles.nodes = local.data();
  MeshView doubles;
  doubles.points = points.data();
  doubles.nodes = reordered.data();
  std::copy(std::begin(swapped), std::end(swapped), std::begin(doubles.order));
  const int32_t first = 5, last = mesh.kel - 2;
  for (const MeshView* view : {&singles, &doubles}) {
    std::vector<float> volume(static_cast<size_t>(last - first));
    ViewElementVolumes(*view, first, last, volume.data());
    for (int32_t e = first + 1; e <= last; ++e) {
      EXPECT_TRUE(SameBits(volume[static_cast<size_t>(e - 1 - first)],
                           ScalarResults(OneElement(mesh, e)).elementVolume))
          << "element " << e << (view == &singles ? " (singles)" : " (doubles)");
    }
  }
}

// A pass gives the same results with one thread and with several, and marks
// exactly the stretches in which an element raises.
TEST_F(KernelTest, APassIsTheSameWithAnyThreadCount) {
  std::mt19937 rng(3);
  Mesh mesh;
  for (int e = 0; e < 5 * kStretch + 123; ++e) AddElement(mesh, rng, e == 2 * kStretch + 7 ? 3 : 0);
  // One stretch holds an element that certainly overflows.
  mesh.x[static_cast<size_t>(2 * kStretch + 7) * 8] = 3.0e38f;
  mesh.y[static_cast<size_t>(2 * kStretch + 7) * 8 + 2] = 3.0e38f;
  std::vector<Mesh> results;
  std::vector<ElementPass> passes;
  for (int threads : {1, 2, 3}) {
    SetWorkThreads(threads);
    Mesh m = mesh;
    ElementPass pass;
    RunElementPass(m, pass, PassParts::VolumesAndCentroids);
    EXPECT_EQ(std::fetestexcept(kTrapped), 0) << "the pass leaves no flag behind";
    results.push_back(m);
    passes.push_back(pass);
  }
  for (size_t r = 1; r < results.size(); ++r) {
    EXPECT_EQ(std::memcmp(results[r].xc.data(), results[0].xc.data(), results[0].xc.size() * 4), 0);
    EXPECT_EQ(std::memcmp(results[r].zc.data(), results[0].zc.data(), results[0].zc.size() * 4), 0);
    EXPECT_EQ(passes[r].raised, passes[0].raised);
    EXPECT_EQ(std::memcmp(passes[r].zoneVolume.data(), passes[0].zoneVolume.data(),
                          passes[0].zoneVolume.size() * 8),
              0);
    EXPECT_EQ(passes[r].elementVolume, passes[0].elementVolume);
  }
  std::vector<unsigned char> expected(passes[0].raised.size(), 0);
  expected[2] = 1;
  EXPECT_EQ(passes[0].raised, expected);
  // Outside the marked stretch the pass holds the scalar results; inside it,
  // the accessors compute them.
  for (int32_t e : {1, kStretch, 2 * kStretch + 8, 5 * kStretch + 123}) {
    const Scalar s = ScalarResults(OneElement(mesh, e));
    EXPECT_TRUE(SameBits(PassZoneVolume(mesh, passes[0], e), s.zoneVolume)) << e;
    EXPECT_TRUE(SameBits(PassElementVolume(mesh, passes[0], e), s.elementVolume)) << e;
  }
}

TEST_F(KernelTest, SharedJobsRestoreTheTrapsAndMarkWhatRaised) {
  feenableexcept(FE_OVERFLOW);
  std::vector<unsigned char> raised(9, 7);
  for (int threads : {1, 2}) {
    SetWorkThreads(threads);
    ShareJobsMarkingRaised(
        9,
        [](int32_t s) {
          volatile float big = 3.0e38f;
          if (s == 4) big = big * 10.0f;  // overflow, masked here
          return s == 7;
        },
        raised.data());
    EXPECT_EQ(raised, (std::vector<unsigned char>{0, 0, 0, 0, 1, 0, 0, 1, 0}));
    EXPECT_EQ(fegetexcept(), FE_OVERFLOW);
    EXPECT_EQ(std::fetestexcept(FE_ALL_EXCEPT & ~FE_INEXACT), 0);
    // Shared work that keeps no account is masked and restored the same way.
    int overflows = 0;
    ShareJobs(9, [&](int32_t s) {
      volatile float big = 3.0e38f;
      if (s == 4) big = big * 10.0f;
      if (s == 4) ++overflows;
    });
    EXPECT_EQ(overflows, 1);
    EXPECT_EQ(fegetexcept(), FE_OVERFLOW);
    EXPECT_EQ(std::fetestexcept(FE_ALL_EXCEPT & ~FE_INEXACT), 0);
    // Work for the calling thread beside the jobs: masked too, and what
    // it raised is given back.
    for (bool overflow : {false, true}) {
      int runs = 0;
      const bool firstRaised = ShareJobsMarkingRaised(
          3, [](int32_t) { return false; }, raised.data(),
          [&] {
            ++runs;
            volatile float big = 3.0e38f;
            if (overflow) big = big * 10.0f;
          });
      EXPECT_EQ(firstRaised, overflow);
      EXPECT_EQ(runs, 1);
      EXPECT_EQ(fegetexcept(), FE_OVERFLOW);
      EXPECT_EQ(std::fetestexcept(FE_ALL_EXCEPT & ~FE_INEXACT), 0);
    }
  }
  fedisableexcept(FE_ALL_EXCEPT);
}

// Work on a thread of its own beside the caller's: both masked, what each
// raised given back on its own, the caller's traps and flags as they were; an
// allocation that fails on either side reaches the caller once both ended.
TEST_F(KernelTest, WorkBesideTheCallerReportsWhatEachSideRaised) {
  feenableexcept(FE_OVERFLOW);
  const auto work = [](bool overflow, bool noMemory) {
    return [=] {
      volatile float big = 3.0e38f;
      if (overflow) big = big * 10.0f;
      if (noMemory) throw std::bad_alloc();
    };
  };
  struct Case {
    bool sideOverflows, mainOverflows, sideFails, mainFails;
  };
  const Case cases[] = {{false, false, false, false}, {true, false, false, false},
                        {false, true, false, false},  {true, true, false, false},
                        {false, false, true, false},  {false, false, false, true}};
  for (const Case& c : cases) {
    bool sideRaised = !c.sideOverflows, mainRaised = !c.mainOverflows, started = false, thrown = false;
    try {
      started = RunBeside(work(c.sideOverflows, c.sideFails), work(c.mainOverflows, c.mainFails), sideRaised,
                          mainRaised);
    } catch (const std::bad_alloc&) {
      thrown = true;
    }
    EXPECT_EQ(thrown, c.sideFails || c.mainFails);
    if (!thrown) {
      EXPECT_TRUE(started);
      EXPECT_EQ(sideRaised, c.sideOverflows);
      EXPECT_EQ(mainRaised, c.mainOverflows);
    }
    EXPECT_EQ(fegetexcept(), FE_OVERFLOW);
    EXPECT_EQ(std::fetestexcept(FE_ALL_EXCEPT & ~FE_INEXACT), 0);
  }
  fedisableexcept(FE_ALL_EXCEPT);
}

// Jobs shared while work runs beside the caller's own do not wait for that
// work: here it waits for them (at most ten seconds).
TEST_F(KernelTest, JobsSharedWhileWorkRunsBeside) {
  for (int threads : {2, 4}) {
    SetWorkThreads(threads);
    std::atomic<bool> shared{false};
    bool sideSawThem = false, sideRaised = false, mainRaised = false;
    std::atomic<int32_t> sum{0};
    const bool started = RunBeside(
        [&] {
          const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
          while (!shared.load() && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
          }
          sideSawThem = shared.load();
        },
        [&] {
          ShareJobs(100, [&](int32_t s) { sum.fetch_add(s); });
          shared.store(true);
        },
        sideRaised, mainRaised);
    EXPECT_TRUE(started);
    EXPECT_TRUE(sideSawThem) << "threads " << threads;
    EXPECT_EQ(sum.load(), 4950);
  }
}

// Once its own work is done, the side takes jobs that the caller shares, in
// place of a worker woken for them: with two threads no third one runs jobs.
TEST_F(KernelTest, SideTakesSharedJobsOnceItsWorkIsDone) {
  SetWorkThreads(2);
  std::thread::id side;
  std::mutex lock;
  std::set<std::thread::id> takers;
  std::atomic<int32_t> sum{0};
  bool sideRaised = false, mainRaised = false;
  const bool started = RunBeside(
      [&] {
        side = std::this_thread::get_id();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      },
      [&] {
        ShareJobs(64, [&](int32_t s) {
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
          sum.fetch_add(s);
          const std::lock_guard<std::mutex> hold(lock);
          takers.insert(std::this_thread::get_id());
        });
      },
      sideRaised, mainRaised);
  ASSERT_TRUE(started);
  EXPECT_EQ(sum.load(), 2016);
  EXPECT_EQ(takers, (std::set<std::thread::id>{std::this_thread::get_id(), side}));
}

// Ctrl-C and its kin are always taken by the program's own threads: a work
// thread holds them back, whatever the caller's mask was when it started.
TEST_F(KernelTest, WorkThreadsHoldBackTheSignalsFromOutside) {
  SetWorkThreads(4);
  const std::thread::id caller = std::this_thread::get_id();
  std::atomic<int> onWorkers{0}, heldBack{0};
  ShareJobs(64, [&](int32_t) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (std::this_thread::get_id() == caller) return;
    sigset_t mask;
    pthread_sigmask(SIG_BLOCK, nullptr, &mask);
    ++onWorkers;
    const bool all = sigismember(&mask, SIGINT) == 1 && sigismember(&mask, SIGQUIT) == 1 &&
                     sigismember(&mask, SIGTERM) == 1 && sigismember(&mask, SIGHUP) == 1;
    if (all && sigismember(&mask, SIGFPE) == 0) ++heldBack;
  });
  EXPECT_GT(onWorkers.load(), 0);
  EXPECT_EQ(heldBack.load(), onWorkers.load());
}

// Every job runs exactly once, whichever thread takes it, also while the
// calling thread is busy with work of its own.
TEST_F(KernelTest, EveryJobRunsOnce) {
  for (int threads : {1, 2, 4}) {
    SetWorkThreads(threads);
    std::vector<std::atomic<int>> runs(5000);
    std::vector<unsigned char> raised(runs.size(), 9);
    ShareJobsMarkingRaised(
        static_cast<int32_t>(runs.size()),
        [&](int32_t s) {
          runs[static_cast<size_t>(s)].fetch_add(1);
          return false;
        },
        raised.data(), [] { std::this_thread::sleep_for(std::chrono::milliseconds(5)); });
    for (size_t s = 0; s < runs.size(); ++s) {
      ASSERT_EQ(runs[s].load(), 1) << "job " << s << ", threads " << threads;
      ASSERT_EQ(raised[s], 0);
    }
  }
}

// A thread that cannot be started (here: no address space left for its stack)
// leaves its part to the main thread; the results are the same.
TEST_F(KernelTest, JobsRunWhenNoThreadCanStart) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "an address-space limit cannot be set under the sanitizers";
#endif
  const ChildResult r = RunInChild([] {
    SetWorkThreads(2);
    long pages = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
      if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
      std::fclose(statm);
    }
    const rlim_t now = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
    const rlimit limit = {now + (rlim_t{1} << 20), now + (rlim_t{1} << 20)};
    if (pages == 0 || setrlimit(RLIMIT_AS, &limit) != 0) _exit(3);
    unsigned char raised[6] = {};
    int sum = 0;
    ShareJobsMarkingRaised(
        6,
        [&](int32_t s) {
          sum += s;
          return s == 5;
        },
        raised);
    const unsigned char expected[6] = {0, 0, 0, 0, 0, 1};
    // Work beside the caller's own needs a thread: without one, neither runs.
    bool ran = false, sideRaised = false, mainRaised = false;
    const bool beside = RunBeside([&] { ran = true; }, [&] { ran = true; }, sideRaised, mainRaised);
    _exit(sum == 15 && std::memcmp(raised, expected, 6) == 0 && !beside && !ran ? 0 : 4);
  });
  EXPECT_EQ(r.exitStatus, 0) << r.err;
}

// A forked child has none of its parent's threads: it shares jobs and works
// beside on threads of its own.
TEST_F(KernelTest, ForkedChildRunsOnThreadsOfItsOwn) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the thread sanitizer starts no thread in the child of a process with threads";
#endif
  SetWorkThreads(2);
  std::atomic<int32_t> sum{0};
  ShareJobs(100, [&](int32_t s) { sum.fetch_add(s); });
  ASSERT_EQ(sum.load(), 4950);
  const ChildResult r = RunInChild([&] {
    sum.store(0);
    ShareJobs(100, [&](int32_t s) { sum.fetch_add(s); });
    bool sideRaised = false, mainRaised = false;
    const bool beside = RunBeside([] {}, [] {}, sideRaised, mainRaised);
    _exit(sum.load() == 4950 && beside ? 0 : 4);
  });
  EXPECT_EQ(r.exitStatus, 0) << r.err;
}

// An allocation that fails in a job, on whichever thread, or in the
// calling thread's own work, comes back to the caller as std::bad_alloc once
// every thread has ended, with the caller's traps as they were.
TEST_F(KernelTest, AllocationFailureInAJobReachesTheCaller) {
  feenableexcept(FE_OVERFLOW);
  for (int threads : {1, 2, 4}) {
    SetWorkThreads(threads);
    for (int failing : {0, 37, 99}) {
      std::vector<unsigned char> raised(100, 0);
      bool thrown = false;
      try {
        ShareJobsMarkingRaised(
            100,
            [&](int32_t s) {
              if (s == failing) throw std::bad_alloc();
              return false;
            },
            raised.data());
      } catch (const std::bad_alloc&) {
        thrown = true;
      }
      EXPECT_TRUE(thrown) << "job " << failing << ", threads " << threads;
      EXPECT_EQ(fegetexcept(), FE_OVERFLOW);
    }
    bool thrown = false;
    std::vector<unsigned char> raised(10, 0);
    try {
      ShareJobsMarkingRaised(
          10, [](int32_t) { return false; }, raised.data(), [] { throw std::bad_alloc(); });
    } catch (const std::bad_alloc&) {
      thrown = true;
    }
    EXPECT_TRUE(thrown) << "the caller's work, threads " << threads;
  }
  fedisableexcept(FE_ALL_EXCEPT);
}

// The masks agree with InsideBox wherever they are used, and a stretch with a
// not-a-number anywhere is given back to the box tests.
TEST_F(KernelTest, MasksAgreeWithTheBoxTests) {
  std::mt19937 rng(4);
  const float values[] = {-1.0f,
                          -0.5f,
                          -0.0f,
                          0.0f,
                          0.5f,
                          1.0f,
                          1.0e-45f,
                          -1.0e-45f,
                          1.0e-40f,
                          std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity(),
                          3.0e38f,
                          -3.0e38f};
  const int count = sizeof values / sizeof values[0];
  auto pick = [&] { return values[rng() % count]; };
  for (int round = 0; round < 200; ++round) {
    ZoneBox boxes[kMaxBoxes];
    for (ZoneBox& b : boxes) b = {pick(), pick(), pick(), pick(), pick(), pick(), 0.0f, 0.0f, 0.0f};
    const bool nanLimit = round % 10 == 9;
    if (nanLimit) boxes[rng() % kMaxBoxes].ymax = std::numeric_limits<float>::quiet_NaN();
    std::vector<float> xc(64), yc(64), zc(64);
    for (int i = 0; i < 64; ++i) {
      xc[static_cast<size_t>(i)] = pick();
      yc[static_cast<size_t>(i)] = pick();
      zc[static_cast<size_t>(i)] = pick();
    }
    const bool nanCentroid = round % 7 == 6;
    if (nanCentroid) zc[rng() % 64] = std::numeric_limits<float>::quiet_NaN();
    std::vector<uint32_t> bits(64);
    const bool marked = BoxMaskKernel(boxes, kMaxBoxes, xc.data(), yc.data(), zc.data(), 0, 64, bits.data());
    EXPECT_EQ(marked, nanLimit || nanCentroid) << "round " << round;
    if (marked) continue;
    for (int i = 0; i < 64; ++i) {
      for (int k = 0; k < kMaxBoxes; ++k) {
        const size_t s = static_cast<size_t>(i);
        EXPECT_EQ((bits[s] >> k & 1u) != 0, InsideBox(boxes[k], xc[s], yc[s], zc[s]))
            << "round " << round << " element " << i << " box " << k;
      }
    }
  }
}

}  // namespace
