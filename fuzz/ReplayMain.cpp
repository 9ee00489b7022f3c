// Replays every file of the given folders (or the given files) through the fuzz target
// once. Built into the test build so that the seeds and every saved crash input stay
// regression tests without libFuzzer.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

static void Replay(const std::filesystem::path& file, unsigned& count) {
    std::ifstream in(file, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A heap copy of exactly the input's size, so that overreads hit the sanitizer.
    std::vector<uint8_t> input(bytes.begin(), bytes.end());
    LLVMFuzzerTestOneInput(input.empty() ? nullptr : input.data(), input.size());
    ++count;
}

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    unsigned count = 0;
    for (int i = 1; i < argc; ++i) {
        fs::path path = argv[i];
        if (fs::is_directory(path)) {
            for (const auto& entry : fs::recursive_directory_iterator(path))
                if (entry.is_regular_file())
                    Replay(entry.path(), count);
        } else if (fs::is_regular_file(path)) {
            Replay(path, count);
        }
    }
    std::printf("replayed %u inputs\n", count);
    return count ? 0 : 1;  // a target without seeds tests nothing
}
