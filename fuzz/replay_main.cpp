// The fuzz targets built with the project's own compiler, each run once over its seeds by the
// tests: a target that no longer holds for its own seeds fails there, not at the next
// fuzzing run.
//   fuzz-replay <target> <file or folder>...
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Each target's entry points, renamed when it is compiled into this program (CMakeLists.txt).
#define FUZZ_TARGET(name)                                                          \
    extern "C" int fuzz_##name##_input(const std::uint8_t* data, std::size_t size); \
    extern "C" __attribute__((weak)) int fuzz_##name##_init(int* argc, char*** argv);
#include "fuzz_targets.inc"
#undef FUZZ_TARGET

namespace {

namespace fs = std::filesystem;

struct Target {
    std::string_view name;
    int (*input)(const std::uint8_t*, std::size_t);
    int (*init)(int*, char***);  // none for a target without one
};

const Target TARGETS[] = {
#define FUZZ_TARGET(name) {#name, fuzz_##name##_input, fuzz_##name##_init},
#include "fuzz_targets.inc"
#undef FUZZ_TARGET
};

// The files named, a folder's in name order.
std::vector<fs::path> seed_files(int argc, char** argv) {
    std::vector<fs::path> files;
    for (int i = 2; i < argc; ++i) {
        if (!fs::is_directory(argv[i])) {
            files.emplace_back(argv[i]);
            continue;
        }
        std::vector<fs::path> in_folder;
        for (const auto& entry : fs::directory_iterator(argv[i]))
            if (entry.is_regular_file()) in_folder.push_back(entry.path());
        std::sort(in_folder.begin(), in_folder.end());
        files.insert(files.end(), in_folder.begin(), in_folder.end());
    }
    return files;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <target> <file or folder>...\n", argv[0]);
        return 2;
    }
    const Target* target = nullptr;
    for (const Target& t : TARGETS)
        if (t.name == argv[1]) target = &t;
    if (!target) {
        std::fprintf(stderr, "fuzz-replay: no target %s\n", argv[1]);
        return 2;
    }
    const std::vector<fs::path> files = seed_files(argc, argv);
    // A folder that lost its seeds must not pass for one whose seeds all hold.
    if (files.empty()) {
        std::fprintf(stderr, "fuzz-replay: no seeds for %s\n", argv[1]);
        return 1;
    }
    if (target->init) target->init(&argc, &argv);
    for (const fs::path& file : files) {
        std::ifstream in(file, std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "fuzz-replay: can't read %s\n", file.c_str());
            return 1;
        }
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // A buffer of exactly the input's size, as libFuzzer gives it, so that the address
        // checker sees a read past its end.
        const auto data = std::make_unique<std::uint8_t[]>(std::max<std::size_t>(bytes.size(), 1));
        std::copy(bytes.begin(), bytes.end(), data.get());
        std::fprintf(stderr, "%s\n", file.c_str());
        target->input(data.get(), bytes.size());
    }
    std::printf("fuzz-replay %s: %zu seeds held\n", argv[1], files.size());
    return 0;
}
