/*
 * Checks processor and memory by running a repeatable floating-point mix over a 4 MB block and
 * comparing each result with a stored one. OsStressTest maps the block on first use, sizes its
 * work from the speed measured so far and calls Iterate, which handles one stage per call, first
 * filling and then mixing. Position, states and the failure flag persist between calls, so short
 * calls add up to one long run. One lock guards them, and a mismatch sticks until the reset for
 * tests.
 */
#include "Base/Os/Stress.h"

#include "Base/Os/CritSect.h"
#include "Base/Os/Err.h"
#include "Base/Os/ExeTime.h"
#include "Base/Os/Linux/StressPrivate.h"
#include "Base/Os/OsTest.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <sys/mman.h>
#include <unistd.h>

// The expected states were computed with the x87 extended format; another long double would
// evaluate the mixing step differently.
static_assert(std::numeric_limits<long double>::digits == 64, "the stress states hold for the x87 extended format");

namespace {

// One value per pass serves all stages, because each stage gets the same fill and starts mixing
// from state 0.
const u32 s_expected[OS_STRESS_PASSES] = {
#include "Base/Os/Linux/StressExpected.inc"
};

constexpr u32 STRESS_BLOCK_BYTES = OS_STRESS_STAGES * OS_STRESS_STAGE_ELEMENTS * sizeof(double);
static_assert(STRESS_BLOCK_BYTES == 4194304);
constexpr u32 STRESS_MIN_ITERATIONS = 10;
// Masking can stand for a modulo only because the element count is a power of two; 65536 gives
// 0xFFFF.
constexpr u32 STRESS_INDEX_MASK = OS_STRESS_STAGE_ELEMENTS - 1;

struct StressState {
    double* block;      // null before the first call and after the release at exit
    bool    released;   // the block was given back at exit: no more work
    bool    failed;
    u32     stage;
    u32     pass;
    u32     states[OS_STRESS_STAGES];
    u32     totalIterations;
    u32     totalMs;
};

CCritSect   s_stressLock;
StressState s_stressState;
char        s_caption[256] = "The application";
// Kept outside StressState so that a reset for tests does not make the next Commit register the
// handler again.
bool        s_exitRegistered;

// Takes the sign, exponent and top 20 fraction bits of a double; 1.0 gives 0x3FF00000.
u32 Hi(double x) {
    u64 bits;
    std::memcpy(&bits, &x, sizeof(bits));
    return (u32)(bits >> 32);
}

// One mixing iteration over a stage. Sums, products and quotients are evaluated in the x87
// extended format and rounded only where they are stored; k and n go on unrounded.
u32 Mix(double* t, u32 s) {
    for (u32 step = 0; step < OS_STRESS_MIX_STEPS; ++step) {
        // From state 0 the first step gives s = 0x10293841 and c = 0x3841, element 14401, which a
        // fresh fill set to 14402.0.
        s += 0x10293841;
        u32 c = s & STRESS_INDEX_MASK;
        s *= Hi(t[c]);
        u32 e = s & STRESS_INDEX_MASK;
        s ^= Hi(t[e]);
        u32 g = s & STRESS_INDEX_MASK;
        s -= Hi(t[g]);
        u32 i = s & STRESS_INDEX_MASK;

        // The four indices can coincide, and later lines read what earlier ones stored, so the
        // order of these statements is part of the result.
        t[c] = (double)((long double)t[e] + t[c]);
        t[e] = (double)((long double)t[g] + t[e]);
        t[g] = (double)(2.0L * t[g]);
        long double k = (long double)t[i] + t[c];
        // Overwritten below, yet needed: when i equals c, e or g, the quotient reads this value.
        t[i] = (double)k;
        long double n = ((long double)t[c] * t[e]) / (k + (((long double)t[e] + t[c]) + t[g]));
        // An infinite quotient (only faulty hardware gets one) would never shrink; its state fails the check.
        while (n > 4294967295.0L && !std::isinf(n))
            n *= 1.0L / 65536.0L;
        t[i] = (double)n;
    }
    return s;
}

void Fill(double* t) {
    for (u32 i = OS_STRESS_STAGE_ELEMENTS; i-- > 0;)
        t[i] = i + 1.0;
}

void ReleaseAtExit() {
    std::lock_guard<CCritSect> hold(s_stressLock);
    if (s_stressState.block)
        munmap(s_stressState.block, STRESS_BLOCK_BYTES);
    s_stressState.block = nullptr;
    // Makes a later OsStressTest return 1 instead of mapping the block again.
    s_stressState.released = true;
}

bool Commit() {
    void* block = mmap(nullptr, STRESS_BLOCK_BYTES, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) {
        LogMsg(LOG_ERROR, "OsStressTest: cannot commit %u bytes", STRESS_BLOCK_BYTES);
        return false;
    }
    s_stressState.block = (double*)block;
    s_stressState.stage = 0;
    s_stressState.pass = OS_STRESS_PASS_FILL;
    if (!s_exitRegistered) {
        s_exitRegistered = true;
        std::atexit(ReleaseAtExit);
    }
    return true;
}

void Iterate() {
    StressState& st = s_stressState;
    double* t = st.block + (size_t)st.stage * OS_STRESS_STAGE_ELEMENTS;
    // True both for the fill marker 0xFFFFFFFF and for 1024 after the last pass, so a full cycle
    // is 8 fills and 8192 mixes before the data starts afresh.
    if (st.pass >= OS_STRESS_PASSES) {
        Fill(t);
        if (++st.stage == OS_STRESS_STAGES) {
            st.stage = 0;
            st.pass = 0;
            std::memset(st.states, 0, sizeof(st.states));
        }
        return;
    }
    u32 s = Mix(t, st.states[st.stage]);
    st.states[st.stage] = s;
    if (s != s_expected[st.pass]) {
        st.failed = true;
        return;
    }
    if (++st.stage == OS_STRESS_STAGES) {
        st.stage = 0;
        ++st.pass;
    }
}

}  // namespace

u32 OsStressTest(u32 budgetMs) {
    std::lock_guard<CCritSect> hold(s_stressLock);
    StressState& st = s_stressState;
    if (st.failed)
        return 0;
    if (st.released)
        return 1;
    if (!st.block && !Commit())
        return 1;  // no memory to test with is no proof of faulty hardware

    u32 count = STRESS_MIN_ITERATIONS;
    if (st.totalMs) {
        // Average speed so far times the budget: 200 iterations in 50 ms and a budget of 10 ms
        // give 40. The 64-bit product cannot overflow.
        u64 wanted = (u64)budgetMs * st.totalIterations / st.totalMs;
        count = wanted < STRESS_MIN_ITERATIONS ? STRESS_MIN_ITERATIONS : wanted > 0xFFFFFFFF ? 0xFFFFFFFF : (u32)wanted;
    }
    ExeTimePrecise clock;
    ExeTimePreciseInit(&clock);
    u32 startMs = ExeTimePreciseGetMs(&clock);

    // The expected states hold for extended precision; a caller may have lowered it.
    u32 precision = OsFpuSetPrecision(OS_FPU_PRECISION_EXTENDED);
    u32 run = 0;
    while (run < count && !st.failed) {
        Iterate();
        ++run;
    }
    // No return lies between the two precision calls, so the caller's setting comes back even
    // after a mismatch.
    OsFpuSetPrecision(precision);

    u32 elapsed = ExeTimePreciseGetMs(&clock) - startMs;
    // If either sum would wrap, both restart together, since their ratio is the speed estimate.
    if (st.totalIterations + run < st.totalIterations || st.totalMs + elapsed < st.totalMs) {
        st.totalIterations = 0;
        st.totalMs = 0;
    }
    st.totalIterations += run;
    st.totalMs += elapsed;
    return st.failed ? 0 : 1;
}

void OsStressSetCaption(const char* caption) {
    ASSERT(caption);
    std::lock_guard<CCritSect> hold(s_stressLock);
    StrCopy(s_caption, caption, ARRAY_COUNT(s_caption));
}

void OsStressFail() {
    char text[512];
    StrPrintf(text, ARRAY_COUNT(text),
              "%s detected a possible hardware malfunction. This may be due to a faulty or overheating processor "
              "or memory chip. The application will now terminate.",
              s_caption);
    // No message box exists yet: the text goes where a player or a support request finds it.
    u32 len = StrLen(text);
    char line[ARRAY_COUNT(text) + 1];
    std::memcpy(line, text, len);
    line[len] = '\n';
    ssize_t ignored = write(STDERR_FILENO, line, len + 1);
    (void)ignored;
    LogMsg(LOG_FATAL, "%s", text);
    _exit(1);
}

u32 OsFpuGetPrecision() {
#if defined(__x86_64__) || defined(__i386__)
    u16 control;
    __asm__ __volatile__("fnstcw %0" : "=m"(control));
    return control & OS_FPU_PRECISION_MASK;
#else
    return OS_FPU_PRECISION_EXTENDED;
#endif
}

u32 OsFpuSetPrecision(u32 bits) {
#if defined(__x86_64__) || defined(__i386__)
    u16 control;
    __asm__ __volatile__("fnstcw %0" : "=m"(control));
    u32 previous = control & OS_FPU_PRECISION_MASK;
    if (previous != (bits & OS_FPU_PRECISION_MASK)) {
        // Bits outside the mask are carried over from the current control word, so only the
        // precision changes.
        control = (u16)((control & ~OS_FPU_PRECISION_MASK) | (bits & OS_FPU_PRECISION_MASK));
        __asm__ __volatile__("fldcw %0" : : "m"(control));
    }
    return previous;
#else
    (void)bits;
    return OS_FPU_PRECISION_EXTENDED;
#endif
}

// ---- Tests -----------------------------------------------------------------------------------
const u32* OsStressGetExpected() { return s_expected; }

void OsStressGetSnapshotForTest(OsStressSnapshot* out) {
    std::lock_guard<CCritSect> hold(s_stressLock);
    out->allocated = s_stressState.block != nullptr;
    out->failed = s_stressState.failed;
    out->stage = s_stressState.stage;
    out->pass = s_stressState.pass;
    std::memcpy(out->states, s_stressState.states, sizeof(out->states));
    out->totalIterations = s_stressState.totalIterations;
    out->totalMs = s_stressState.totalMs;
}

// A changed element is noticed only when mixing reads it and the state differs; a fill of its
// stage before that erases the change.
void OsStressCorruptForTest(u32 stage, u32 element, double value) {
    std::lock_guard<CCritSect> hold(s_stressLock);
    ASSERT(s_stressState.block);
    ASSERT(stage < OS_STRESS_STAGES && element < OS_STRESS_STAGE_ELEMENTS);
    s_stressState.block[(size_t)stage * OS_STRESS_STAGE_ELEMENTS + element] = value;
}

void OsStressResetForTest() {
    std::lock_guard<CCritSect> hold(s_stressLock);
    if (s_stressState.block)
        munmap(s_stressState.block, STRESS_BLOCK_BYTES);
    // Also clears failed and released, so the next OsStressTest maps and fills a new block.
    s_stressState = StressState{};
}
