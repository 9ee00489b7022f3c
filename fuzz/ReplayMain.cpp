// The test build's replay program: it holds every fuzz target and replays every file of the
// given folders (or the given files) through a target once, so that the seeds and every saved
// crash input stay regression tests without libFuzzer.
//
//   fuzz_replay --target <Name> <folder or file>... [--target <Name> ...]
//
// No target sees what another left in a module's state: a single target (as each test names
// one) runs in the process itself, and of several each runs in a child forked from this process
// before any target ran, where a crash, a sanitizer report or a failed assertion ends only that
// child. The program fails when a target fails, replays no input (a target without seeds tests
// nothing) or is unknown.
//
// Every target's source is compiled with its fuzzer entry renamed to VyFuzzReplay_<Name>
// (fuzz/CMakeLists.txt); ReplayTargets.inc, written at configure time, lists the names.
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string_view>
#include <vector>

#define VY_FUZZ_REPLAY_TARGET(name) extern "C" int VyFuzzReplay_##name(const uint8_t* data, size_t size);
#include "ReplayTargets.inc"
#undef VY_FUZZ_REPLAY_TARGET

namespace {

using ReplayEntry = int (*)(const uint8_t* data, size_t size);

struct ReplayTarget {
    const char* name;
    ReplayEntry entry;
};

const ReplayTarget REPLAY_TARGETS[] = {
#define VY_FUZZ_REPLAY_TARGET(name) {#name, &VyFuzzReplay_##name},
#include "ReplayTargets.inc"
#undef VY_FUZZ_REPLAY_TARGET
};

// The target that the fuzzer's entry below passes inputs to (set in the child only).
ReplayEntry s_replayEntry = nullptr;

const ReplayTarget* ReplayFindTarget(std::string_view name) {
    for (const ReplayTarget& target : REPLAY_TARGETS)
        if (name == target.name)
            return &target;
    return nullptr;
}

void ReplayFile(const std::filesystem::path& file, unsigned& count) {
    std::ifstream in(file, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A heap copy of exactly the input's size, so that overreads hit the sanitizer.
    std::vector<uint8_t> input(bytes.begin(), bytes.end());
    s_replayEntry(input.empty() ? nullptr : input.data(), input.size());
    ++count;
}

// The child's work: every input of `paths` through the target. Returns the exit code.
int ReplayTargetInputs(const ReplayTarget& target, const std::vector<const char*>& paths) {
    namespace fs = std::filesystem;
    s_replayEntry = target.entry;
    unsigned count = 0;
    for (const char* arg : paths) {
        fs::path path = arg;
        if (fs::is_directory(path)) {
            for (const auto& entry : fs::recursive_directory_iterator(path))
                if (entry.is_regular_file())
                    ReplayFile(entry.path(), count);
        } else if (fs::is_regular_file(path)) {
            ReplayFile(path, count);
        }
    }
    std::printf("%s: replayed %u inputs\n", target.name, count);
    return count ? 0 : 1;
}

// Runs the target in a forked child and waits for it; true when it ended with exit code 0.
bool ReplayInChild(const ReplayTarget& target, const std::vector<const char*>& paths) {
    std::fflush(nullptr);  // else the child would write the parent's buffered output again
    const pid_t child = fork();
    if (child < 0) {
        std::fprintf(stderr, "%s: fork failed: %s\n", target.name, std::strerror(errno));
        return false;
    }
    if (child == 0)
        std::exit(ReplayTargetInputs(target, paths));  // exit, so the leak check and atexit run
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            std::fprintf(stderr, "%s: waitpid failed: %s\n", target.name, std::strerror(errno));
            return false;
        }
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
        return true;
    if (WIFSIGNALED(status))
        std::fprintf(stderr, "%s: ended by signal %d\n", target.name, WTERMSIG(status));
    else
        std::fprintf(stderr, "%s: failed with exit code %d\n", target.name, WEXITSTATUS(status));
    return false;
}

int ReplayUsage() {
    std::fprintf(stderr, "usage: fuzz_replay --target <Name> <folder or file>... [--target <Name> ...]\n");
    return 2;
}

}  // namespace

// The fuzzer's entry: its presence tells the crash reporter that this is a fuzz program, which
// leaves faults to the sanitizers (Base/Os's IsFuzzProgram).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return s_replayEntry ? s_replayEntry(data, size) : 0;
}

int main(int argc, char** argv) {
    struct Run {
        const ReplayTarget* target;
        std::vector<const char*> paths;
    };
    std::vector<Run> runs;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--target") == 0) {
            if (i + 1 >= argc)
                return ReplayUsage();
            const ReplayTarget* target = ReplayFindTarget(argv[++i]);
            if (!target) {
                std::fprintf(stderr, "fuzz_replay: no target named %s\n", argv[i]);
                return 2;
            }
            runs.push_back({target, {}});
        } else if (runs.empty()) {
            return ReplayUsage();
        } else {
            runs.back().paths.push_back(argv[i]);
        }
    }
    if (runs.empty())
        return ReplayUsage();
    // One target runs in this process, which no other target ran in: a child of its own would
    // cost a sanitized fork (its page tables and the copies of every page it writes), about half
    // of what a replay process costs.
    if (runs.size() == 1)
        return ReplayTargetInputs(*runs[0].target, runs[0].paths);
    bool passed = true;
    for (const Run& run : runs)
        passed = ReplayInChild(*run.target, run.paths) && passed;
    // The children ran the leak check over what the targets did; this process ran none, and its
    // own check would only scan the program's memory once more.
    std::fflush(nullptr);
    std::_Exit(passed ? 0 : 1);
}
