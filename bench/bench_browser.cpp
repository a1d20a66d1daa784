// The load browser's directory reading on a directory of 10 000 camera-named
// files (IMG_yyyymmdd_hhmmss_nnnn.jpg, all needing 8.3 aliases of one stem),
// side by side with the two wildcard searches the listing replaces. The
// target for the listing is under 0.2 s.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/dosfs.h"
#include "store/file_list.h"

namespace {

const std::string& CameraDirectory() {
    static std::string dir;
    if (!dir.empty()) return dir;
    char tmpl[] = "/tmp/zumir-bench-dir-XXXXXX";
    dir = mkdtemp(tmpl);
    for (int i = 0; i < 10000; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "%s/IMG_20240%d%02d_%06d_%04d.jpg", dir.c_str(), 1 + i % 9, 1 + i % 28,
                      (i * 37) % 240000, i);
        int fd = open(name, O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        if (fd >= 0) close(fd);
    }
    std::atexit([] { std::system(("rm -rf '" + dir + "'").c_str()); });
    return dir;
}

void BM_ReadDirectoryList(benchmark::State& state) {
    if (chdir(CameraDirectory().c_str()) != 0) state.SkipWithError("no directory");
    store::FileList list;
    for (auto _ : state) {
        store::ReadDirectoryList(list, 'C', false, store::kFileListEntries);
        benchmark::DoNotOptimize(list.count);
    }
}
BENCHMARK(BM_ReadDirectoryList)->Unit(benchmark::kMillisecond);

// The searches "*." and "*.???" over the same directory, each listing it.
void BM_TwoWildcardSearches(benchmark::State& state) {
    if (chdir(CameraDirectory().c_str()) != 0) state.SkipWithError("no directory");
    for (auto _ : state) {
        platform::DosFindData found;
        int n = 0;
        for (int r = platform::DosFindFirst("*.", platform::kAttrDirectory, &found); r == platform::kDosOk;
             r = platform::DosFindNext(&found))
            ++n;
        for (int r = platform::DosFindFirst("*.???", 0, &found); r == platform::kDosOk;
             r = platform::DosFindNext(&found))
            ++n;
        benchmark::DoNotOptimize(n);
    }
}
BENCHMARK(BM_TwoWildcardSearches)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
