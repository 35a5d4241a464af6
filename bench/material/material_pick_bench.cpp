// Picking a video from a material tree of 100,000 files in 1,000 folders, against `find DIR -iname
// '*.mp4'` listing the same tree. The tree is made once in a temporary folder and removed at exit.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include <sys/resource.h>

#include "common/file_util.h"
#include "form/form_model.h"
#include "platform/file_ops.h"
#include "run/material_picker.h"

namespace {

using namespace vidrella;
namespace mc = run::material_controls;

constexpr int kTopFolders = 10;
constexpr int kFoldersEach = 100;  // 1,000 folders holding the files
constexpr int kFilesEach = 100;    // 100,000 files: nine in ten videos (some written .MP4), the rest covers

class MaterialTree {
 public:
  // Builds two levels of folders, with files only in the lower one, so a search that stays in the
  // root finds nothing.
  MaterialTree() {
    std::random_device rd;
    root_ = std::filesystem::temp_directory_path() / ("vidrella-bench-material-" + std::to_string(rd()));
    for (int t = 0; t < kTopFolders; ++t) {
      for (int f = 0; f < kFoldersEach; ++f) {
        auto folder = root_ / ("频道" + std::to_string(t)) / ("合集" + std::to_string(f));
        std::filesystem::create_directories(folder);
        for (int i = 0; i < kFilesEach; ++i) {
          std::string name = "视频素材第" + std::to_string(i) + "集";
          // In each folder the last digit of i decides: 9 gives a .jpg, 8 an upper-case .MP4, the
          // rest .mp4. That is 10, 10 and 80 of 100 files, or 90,000 videos in the whole tree.
          name += i % 10 == 9 ? ".jpg" : (i % 10 == 8 ? ".MP4" : ".mp4");
          // The temporary stream closes at the end of the statement, so no handles pile up over
          // 100,000 files.
          std::ofstream(folder / name).put('x');
        }
      }
    }
  }
  ~MaterialTree() {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  std::string path() const { return files::fromFsPath(root_); }

 private:
  std::filesystem::path root_;
};

// The tree is built on the first call and removed at exit. Callers fetch it before their timed
// loop, so making it is not measured.
const MaterialTree& tree() {
  static MaterialTree instance;
  return instance;
}

std::vector<form::ControlSpec> design() {
  std::vector<form::ControlSpec> specs;
  auto add = [&](std::string_view name, form::ControlKind kind, std::string_view parent, bool checked) {
    form::ControlSpec controlSpec;
    controlSpec.name = std::string(name);
    controlSpec.kind = kind;
    controlSpec.parent = std::string(parent);
    controlSpec.designChecked = checked;
    specs.push_back(controlSpec);
  };
  // Subfolders are switched on because the videos lie two levels below the root.
  add(mc::kWithSubfolders, form::ControlKind::CheckBox, "上传视频设置", true);
  add(mc::kChooseRandom, form::ControlKind::RadioButton, "上传视频设置", true);
  add("单选框_选择视频_顺序", form::ControlKind::RadioButton, "上传视频设置", false);
  return specs;
}

void pickFromTree(benchmark::State& state, bool random) {
  const std::string root = tree().path();
  form::FormModel form(design());
  // Random is already checked in the design, so this call matters for the sequential run.
  form.setChecked(random ? mc::kChooseRandom : "单选框_选择视频_顺序", true);
  run::NoTitleCheck noCheck;
  run::MaterialPicker picker(form, noCheck);
  for (auto _ : state) {
    // The form and picker are reused, so an iteration times the pick alone and not their
    // construction.
    std::string path = picker.pick(root, {});
    if (path.empty()) state.SkipWithError("no video picked");
    benchmark::DoNotOptimize(path);
  }
}

void BM_PickSequential(benchmark::State& state) {
  pickFromTree(state, false);
}
void BM_PickRandom(benchmark::State& state) {
  pickFromTree(state, true);
}

// Times the listing without a pick, which shows how much of the two pick benchmarks goes into
// walking the tree.
void BM_ListOnly(benchmark::State& state) {
  const std::string root = tree().path();
  for (auto _ : state) {
    auto videos = platform::listFiles(root, "*.mp4", true);
    // The counter shows whether the pattern ignores case: 90,000 with the .MP4 files, 80,000
    // without them.
    state.counters["videos"] = static_cast<double>(videos.size());
    benchmark::DoNotOptimize(videos);
  }
}

// User plus system time of child processes that have ended and been waited for. The figure is a
// running total for this process, so callers must take a difference.
double childrenCpuMs() {
  rusage usage{};
  ::getrusage(RUSAGE_CHILDREN, &usage);
  // For example, 2 s and 500,000 µs give 2,500 ms.
  auto ms = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3;
  };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

void BM_FindIname(benchmark::State& state) {
  // The quotes around the pattern stop the shell from expanding the asterisk before find sees it.
  const std::string command = "find '" + tree().path() + "' -iname '*.mp4' > /dev/null";
  double childCpuMs = 0;
  for (auto _ : state) {
    double before = childrenCpuMs();
    // std::system waits for the shell, so find's time is already in the children's total when it
    // is read again below.
    if (std::system(command.c_str()) != 0) state.SkipWithError("find failed");
    childCpuMs += childrenCpuMs() - before;
  }
  // The CPU time column counts this process only; find's own CPU time is this counter.
  state.counters["find_cpu_ms"] = benchmark::Counter(childCpuMs, benchmark::Counter::kAvgIterations);
}

BENCHMARK(BM_PickSequential)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PickRandom)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ListOnly)->Unit(benchmark::kMillisecond)->UseRealTime();
// Real time is needed because find works in a child process, whose CPU time the library does not
// count. The other three use it too, so the four compare on the same clock.
BENCHMARK(BM_FindIname)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
