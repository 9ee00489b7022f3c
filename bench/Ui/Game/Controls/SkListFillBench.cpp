// Filling a skill list group in the detailed view with 1,300 entries whose names arrive one by
// one, as the string files answer them: each arrival re-sorts its entry through the frame list's
// child order (ours). Peer: the same names kept ordered as they arrive in a std::vector with
// std::upper_bound and insert, compared with the same StrCmp. The entries are made before the
// clock runs (paused), so both rows time only the arrivals; the check is a checksum of the
// resulting order, equal on both rows.
#include "BenchReport.h"

#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Str.h"
#include "Const/ConstSkill.h"
#include "Const/ConstTest.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Event/EvtIds.h"
#include "Engine/Event/EvtOs.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameTest.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/GrTest.h"
#include "Engine/Gr/Record/GrRecord.h"
#include "Ui/Game/Controls/GmCtlSkListEntry.h"
#include "Ui/Game/Controls/GmCtlSkListGroup.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

#if VY_BENCH_ADDRESS_SANITIZER
constexpr u32 kSkListBenchEntries = 200;
#else
constexpr u32 kSkListBenchEntries = 1300;
#endif

// Distinct names of 5 to 12 letters, in the order they arrive.
const std::vector<std::u16string>& SkListBenchNames() {
    static const std::vector<std::u16string> s_names = [] {
        std::vector<std::u16string> names;
        std::mt19937                rng(1300);
        for (u32 i = 0; i < kSkListBenchEntries; ++i) {
            std::u16string name;
            const u32      letters = 5 + rng() % 8;
            name += (char16_t)(u'A' + rng() % 26);
            for (u32 l = 1; l < letters; ++l)
                name += (char16_t)(u'a' + rng() % 26);
            name += u' ';
            for (u32 n = i; n; n /= 26)  // unique: no two names tie
                name += (char16_t)(u'a' + n % 26);
            names.push_back(name);
        }
        return names;
    }();
    return s_names;
}

std::vector<SkillData> s_skListBenchRows;
HGrDevice              s_skListBenchDevice = nullptr;
HArchive               s_skListBenchArchive = nullptr;  // empty: the art loads as missing
std::filesystem::path  s_skListBenchArchivePath;

void SkListBenchStart() {
    s_skListBenchArchivePath =
        std::filesystem::temp_directory_path() / ("vy-sklist-bench-" + std::to_string(getpid()) + ".dat");
    std::filesystem::remove(s_skListBenchArchivePath);
    const std::string      narrow = s_skListBenchArchivePath.string();
    const std::u16string   wide(narrow.begin(), narrow.end());
    u32                    error = 0;
    s_skListBenchArchive = ArchiveOpen(wide.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
    ArchiveSetDefault(s_skListBenchArchive);
    s_skListBenchRows.assign(kSkListBenchEntries + 1, SkillData{});
    for (u32 id = 0; id <= kSkListBenchEntries; ++id) {
        SkillData& row = s_skListBenchRows[id];
        row.skillId = id;
        row.attribute = CONST_SKILL_NO_ATTRIBUTE;
        row.title = CONST_SKILL_NO_TITLE;
        row.linkedSkillId = CONST_SKILLS;
        row.nameId = 100 + id;
        row.iconFileId = 9000 + id;
    }
    ConstSkillSetTableForTest(s_skListBenchRows.data(), (u32)s_skListBenchRows.size());
    GrRecordInstall(GR_INTERFACE_GLES3);
    GrDeviceResetChoiceForTest();
    s_skListBenchDevice = GrDeviceCreate(GR_INTERFACE_GLES3, 0, nullptr);
    FrameResetForTest();
    u32 window[2] = {1920, 1080}, dpi[2] = {96, 96};
    EventDispatchedStateUpdate(EVENT_WINDOW_SIZE, window, 8);
    EventDispatchedStateUpdate(EVENT_DPI_CHANGED, dpi, 8);
    FrameInitForTest(0);
}

void SkListBenchStop() {
    FrameShutdown();
    FrameResetForTest();
    HandleClose(s_skListBenchDevice);
    s_skListBenchDevice = nullptr;
    GrRecordUninstall(GR_INTERFACE_GLES3);
    GrDeviceResetChoiceForTest();
    ConstSkillSetTableForTest(nullptr, 0);
    if (s_skListBenchArchive)
        HandleClose(s_skListBenchArchive);
    s_skListBenchArchive = nullptr;
    std::filesystem::remove(s_skListBenchArchivePath);
}

// A detailed, expanded group holding one entry of each skill, names not yet known.
FrameId SkListBenchGroup(std::vector<FrameId>* entries) {
    const SkillListGroupCreate create{0, nullptr, Controls::SkillList::CompareEntriesByName};
    const FrameId group = FrameCreate(0, 0, 1, Controls::SkillListGroup::FrameProc, (void*)&create, nullptr);
    FrameSendMessage(group, SKILL_LIST_GROUP_MSG_SET_VIEW_MODE, CtlArg(SKILL_LIST_VIEW_DETAILED), nullptr);
    FrameSendMessage(group, SKILL_LIST_GROUP_MSG_SET_EXPANDED, CtlArg(1), nullptr);
    const FrameId list = FrameGetChild(group, SKILL_LIST_GROUP_CHILD_ENTRIES);
    entries->clear();
    for (u32 skill = 1; skill <= kSkListBenchEntries; ++skill) {
        const SkillListItem item{skill, 0};
        FrameSendMessage(group, SKILL_LIST_GROUP_MSG_ADD, (void*)&item, nullptr);
        entries->push_back(CtlFrameListGetItemFrameId(list, SkillListEntryCode(skill, 0)));
    }
    return group;
}

u64 SkListBenchHash(u64 sum, const char16_t* name) {
    for (; *name; ++name)
        sum = sum * 1000003 + *name;
    return sum * 31 + 1;
}

void SkListBenchFinish(benchmark::State& state, u64 order) {
    state.SetItemsProcessed(state.iterations() * kSkListBenchEntries);
    char check[64];
    std::snprintf(check, sizeof(check), "%u names, order %016llx", kSkListBenchEntries, (unsigned long long)order);
    BenchSetCheck(state, check);
}

// The timed part, a function of its own so that a profiler can take it alone
// (valgrind --toggle-collect, perf's call chains).
[[gnu::noinline]] void SkListBenchArrive(const std::vector<std::u16string>& names, const std::vector<FrameId>& entries) {
    for (u32 i = 0; i < kSkListBenchEntries; ++i) {
        const FrameMsgTextReady ready{0, names[i].c_str()};
        FrameDispatch(FrameGet(entries[i]), FRAME_MSG_TEXT_READY, (void*)&ready, nullptr);  // as an answer arrives
    }
}

void BM_SkListFillOurs(benchmark::State& state) {
    SkListBenchStart();
    const std::vector<std::u16string>& names = SkListBenchNames();
    std::vector<FrameId>               entries;
    u64                                order = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const FrameId group = SkListBenchGroup(&entries);
        state.ResumeTiming();
        SkListBenchArrive(names, entries);
        state.PauseTiming();
        TArray<SkillListItem> items(kSkListBenchEntries);
        FrameSendMessage(group, SKILL_LIST_GROUP_MSG_GET_ENTRIES, nullptr, &items);
        order = 0;
        for (const SkillListItem& item : items)
            order = SkListBenchHash(order, names[item.skillId - 1].c_str());
        FrameDestroy(group);
        state.ResumeTiming();
    }
    SkListBenchStop();
    SkListBenchFinish(state, order);
}

void BM_SkListFillUpperBound(benchmark::State& state) {
    const std::vector<std::u16string>& names = SkListBenchNames();
    u64                                order = 0;
    for (auto _ : state) {
        std::vector<const char16_t*> sorted;
        for (u32 i = 0; i < kSkListBenchEntries; ++i) {
            const char16_t* name = names[i].c_str();
            auto at = std::upper_bound(sorted.begin(), sorted.end(), name,
                                       [](const char16_t* a, const char16_t* b) { return StrCmp(a, b) < 0; });
            sorted.insert(at, name);
        }
        benchmark::DoNotOptimize(sorted.data());
        order = 0;
        for (const char16_t* name : sorted)
            order = SkListBenchHash(order, name);
    }
    SkListBenchFinish(state, order);
}

}  // namespace

BENCHMARK(BM_SkListFillOurs)->Name("SkillListNames/ours/1300")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SkListFillUpperBound)->Name("SkillListNames/std_upper_bound/1300")->Unit(benchmark::kMillisecond);
