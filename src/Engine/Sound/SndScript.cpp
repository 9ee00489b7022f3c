// The script code and the interpreter (see SndScript.h).
#include "Engine/Sound/SndScript.h"

#include "Engine/Sound/Snd.h"
#include "Engine/Sound/SndCategory.h"
#include "Engine/Sound/SndMain.h"
#include "Engine/Sound/SndMusic.h"
#include "Engine/Sound/SndRoomEffect.h"
#include "Engine/Sound/SndUtility.h"

#include "Base/Os/Err.h"
#include "Base/Os/Path.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Rand.h"
#include "Base/Rtl/Str.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

namespace {

// Loads and interprets the byte code of sound scripts, a stack machine that starts sounds and
// music. Loading copies the code and file names out of a container into an object that contexts
// share. A context keeps its own program counter, stack, variables, pending play settings and the
// handles it started. The caller runs it repeatedly: a run executes until a wait or the end and
// returns the milliseconds to the next run, or zero once the script has ended and nothing it
// started still sounds. Signals it raises choose the preset in the room-effect blend.
constexpr u32 CHUNK_NAMES = 1;
constexpr u32 CHUNK_CODE  = 2;

constexpr u8  OP_END         = 10;
constexpr u32 OP_COUNT       = 48;
constexpr u32 STACK_ENTRIES  = 32;
constexpr u32 VARIABLES      = 32;
// Entries from 8 up keep their values through SndScriptReset.
constexpr u32 RESET_ENTRIES  = 8;  // stack entries and variables a reset zeroes
// Instructions one Run may execute. A script that loops without waiting is ended here instead of
// holding the game thread.
constexpr u32 MAX_STEPS      = 499;
constexpr u32 MAX_WAIT_MS    = 300000;
constexpr u32 BUSY_DELAY_MS  = 100;  // the program ended, children or music still sound
constexpr u32 WAIT_CHILD_MS  = 500;  // op 27
// The caller's flags that SndScriptCreate lets through to the sounds of the script.
constexpr u32 BASE_FLAG_MASK = 0x8001A000;
// Marks that the category's 3D mode has not been looked up yet.
constexpr u32 MODE_UNREAD    = 3;
// Any negative program counter fails Run's bounds check, so an ended script executes nothing more.
constexpr i32 ENDED          = -1;

// Instruction sizes, the opcode byte included.
constexpr u8 s_opSize[OP_COUNT] = {
    2, 2, 5, 1, 1, 1, 1, 3, 3, 3,  // 0-9
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 10-19
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 20-29
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 30-39
    1, 1, 1, 1, 1, 1, 1, 1,        // 40-47
};

// The generator every script draws from.
CRandom& Random() {
    // Built on first use with a fixed seed, so draws follow the same sequence until SndScriptSeed
    // is called.
    static CRandom s_random = [] {
        CRandom r;
        r.Seed(1);
        return r;
    }();
    return s_random;
}

// A random integer in lo..hi (lo <= hi), both included.
i32 RandomBetween(i32 lo, i32 hi) {
    // Computed in 64 bits because hi - lo may not fit an i32. The full i32 range gives 0xFFFFFFFF
    // and is cut by one, the widest span SndScriptRandom also accepts.
    const u32 span = (u32)((i64)hi - (i64)lo);
    return (i32)((i64)lo + (i64)Random().NextRange(0, std::min(span, 0xFFFFFFFEu)));
}

// Filled by SndScriptCodeLoad and only read afterwards, so several contexts can run the same code.
class CSndScriptCode final : public CRefObject {
public:
    std::vector<u8>       m_code;    // with the END byte appended
    std::vector<char16_t> m_names;   // each name followed by 0, and one 0 appended
    std::vector<u32>      m_starts;  // where each name starts
    std::u16string        m_dir;     // the script's drive and directory; empty for an archive id
};

// The state of one script between runs. Settings gather in m_info until a play uses them; the
// context owns the handles of what it starts and closes them when they end.
class CSndScriptContext final : public CRefObject {
public:
    CSndScriptContext(HSndScriptCode code, CSndScriptCode* object) :
        m_codeHandle((HSndScriptCode)HandleDuplicate(code)), m_code(object) {}
    ~CSndScriptContext() override {
        // Children are closed without a call to SndStop; only SndScriptStop asks for that.
        CloseChildren(0, false);
        HandleCloseSafe(m_music);
        HandleClose(m_codeHandle);
    }

    u32  Run();
    void CloseChildren(u32 fadeMs, bool stop);

    // ---- the stack ----
    void Push(i32 value) {
        // A value pushed on a full stack is dropped, and the script goes on.
        if (m_depth < STACK_ENTRIES)
            m_stack[m_depth++] = value;
    }
    // Popping an empty stack reads entry 0 without going below it: after 7 is popped as the last
    // value, further pops give 7 again.
    i32 Pop() { return m_depth ? m_stack[--m_depth] : m_stack[0]; }
    i32& Top() {
        if (!m_depth)
            m_depth = 1;  // the value last stored in entry 0
        return m_stack[m_depth - 1];
    }
    // The operators of two operands; with fewer than two entries entry 0 is both.
    template <class Fn>
    void Binary(Fn fn) {
        // With only 5 on the stack an addition gives 5 + 5 = 10, and the result becomes the single
        // entry.
        if (m_depth < 2) {
            m_stack[0] = fn(m_stack[0], m_stack[0]);
            m_depth    = 1;
            return;
        }
        // The top is the right operand: pushing 7, then 2, and subtracting gives 5.
        const i32 b = m_stack[--m_depth];
        m_stack[m_depth - 1] = fn(m_stack[m_depth - 1], b);
    }
    f32 PopHundredths() { return (f32)Pop() / 100.0f; }

    // Keys wait for the next PLAY: a script that adds them without playing is held to the limit.
    template <class T>
    static void AddEnvelopeKey(SndEnvelope<T>& envelope, T value, u32 time) {
        // AfterPlay clears the envelopes, so the count starts again with each play.
        if (envelope.Count() >= SND_SCRIPT_MAX_ENVELOPE_KEYS) {
            LogMsgOnce(LOG_ERROR, __FILE__, __LINE__, "Sound script: an envelope key refused: %u keys wait for a play",
                       SND_SCRIPT_MAX_ENVELOPE_KEYS);
            return;
        }
        envelope.AddKey(value, time);
    }

    // Turns a name number into a path, or null if it is out of range or refused. The result points
    // either into the code's names or into path, which must hold MAX_PATH characters, so it is
    // valid only as long as both.
    const char16_t* Name(i32 number, char16_t* path) const;
    void            Play(i32 number);
    void            PlayMusic(i32 number);
    void            AfterPlay();
    bool            Busy() const { return !m_children.empty() || m_music; }

    HSndScriptCode              m_codeHandle;
    CSndScriptCode*             m_code;
    // AfterPlay resets only the flags and envelopes; other values, such as position and distance,
    // carry over to the next play.
    SndPlayInfo                 m_info{};
    u32                         m_baseFlags = 0;
    u32                         m_3dMode    = MODE_UNREAD;
    // Owned handles. Run drops those that have ended, so Busy is accurate only after that sweep.
    std::vector<HSound>         m_children;
    HMusic                      m_music      = nullptr;
    // Keeps its value after being taken; m_signalFlag alone tells whether a new signal is waiting.
    u32                         m_signal     = 0;
    u32                         m_signalFlag = 0;
    // A byte offset into the code, or ENDED. It persists so that the next Run continues after a
    // wait.
    i32                         m_pc         = 0;
    u32                         m_depth      = 0;
    i32                         m_stack[STACK_ENTRIES] = {};
    i32                         m_vars[VARIABLES]      = {};
    // Keys private to this context, kept through SndScriptReset.
    std::unordered_map<u32, u32> m_keys;
};

CSndScriptContext* ContextOf(HSndScriptContext context) {
    CSndScriptContext* object = HandleGetObjectAs<CSndScriptContext>(context, SND_SCRIPT_CONTEXT_KEY);
    ASSERT_MSG(object, "context");
    return object;
}

// Names come from archive data: an archive file id, or a path below the script's directory.
bool IsScriptName(const char16_t* name) {
    if (!*name)
        return false;
    if (ExtractArchiveFileId(name, nullptr))
        return true;
    // A leading slash would start from a root and leave the script's directory.
    if (PathIsSlash(name[0]))
        return false;
    for (const char16_t* part = name; *part;) {
        const char16_t* end = part;
        while (*end && !PathIsSlash(*end)) {
            // A colon in any part is refused, which rules out drive prefixes.
            if (*end == u':')
                return false;
            ++end;
        }
        // Only a whole part of two dots is refused: "a/../b" fails while "a..b" passes.
        if (end - part == 2 && part[0] == u'.' && part[1] == u'.')
            return false;
        part = *end ? end + 1 : end;
    }
    return true;
}

const char16_t* CSndScriptContext::Name(i32 number, char16_t* path) const {
    // The sign is tested first, because a negative number cast to u32 would only be caught by its
    // size.
    if (number < 0 || (u32)number >= m_code->m_starts.size())
        return nullptr;
    const char16_t* name = m_code->m_names.data() + m_code->m_starts[(u32)number];
    if (!IsScriptName(name)) {
        LogMsgW(LOG_ERROR, u"Sound script: refused file name '%s'", name);
        return nullptr;
    }
    // A script loaded by archive id has no directory, and an id needs none, so the name is used as
    // it stands.
    if (m_code->m_dir.empty() || ExtractArchiveFileId(name, nullptr))
        return name;
    const size_t dirChars = m_code->m_dir.size(), nameChars = StrLen(name);
    // The sum must stay below MAX_PATH to leave room for the terminator copied with the name.
    if (dirChars + nameChars >= MAX_PATH) {
        LogMsgW(LOG_ERROR, u"Sound script: file name '%s' too long", name);
        return nullptr;
    }
    std::copy_n(m_code->m_dir.data(), dirChars, path);
    std::copy_n(name, nameChars + 1, path + dirChars);
    return path;
}

// Runs after each play, started or not, so the flags and envelope keys of one play do not reach
// the next.
void CSndScriptContext::AfterPlay() {
    m_info.flags = m_baseFlags;
    m_info.volumeEnvelope.Clear();
    m_info.pitchEnvelope.Clear();
    m_info.panEnvelope.Clear();
}

void CSndScriptContext::Play(i32 number) {
    char16_t        buffer[MAX_PATH];
    const char16_t* name = Name(number, buffer);
    // Op 24 can set the music type through a category, so the ordinary play op may start music
    // too.
    if ((m_info.flags & SND_FLAG_TYPE_MASK) == SND_TYPE_MUSIC) {
        m_info.flags |= SND_FLAG_FILE_MUSIC;
        if (name) {
            // Clears the three script state words that op 26 would fill, so values from an earlier
            // piece do not carry over.
            for (u32 i = 0; i < 3; ++i)
                SndMusicSetStateWord(SND_MUSIC_STATE_SCRIPT + i, 0);
            // A context holds one piece of music at a time; a refused name leaves the present one
            // alone.
            HandleCloseSafe(m_music);
            m_music = SndMusicPlay(name, m_info);
        }
        AfterPlay();
        return;
    }
    if (m_3dMode == MODE_UNREAD) {
        // Without a category flag the default category decides the 3D mode.
        const u32 category = (m_info.flags & SND_FLAG_CATEGORY) ? m_info.category : SND_CATEGORY_DEFAULT;
        m_3dMode           = (u32)SndCategoryFind(category)->Get3dMode();
        if (m_3dMode == 1)
            m_info.flags |= SND_FLAG_3D | SND_FLAG_DISTANCE;
        else if (m_3dMode == 2)
            m_info.flags |= SND_FLAG_3D | SND_FLAG_MOVING | SND_FLAG_DISTANCE;
    }
    if (name) {
        // A play that returns no handle is not stored, so the list holds only handles that need
        // closing.
        if (HSound child = SndPlayInfoPlay(name, m_info))
            m_children.push_back(child);
    }
    AfterPlay();
}

void CSndScriptContext::PlayMusic(i32 number) {
    m_info.flags = (m_info.flags & ~(u32)0xC) | SND_TYPE_MUSIC;
    i32 values[3];
    // Popped before the name is checked, so a refused name leaves the stack at the same depth.
    // Pushing 30, 20, 10 and then the name number puts 10, 20 and 30 into the state words in that
    // order.
    for (i32& value : values)
        value = Pop();
    char16_t        buffer[MAX_PATH];
    const char16_t* name = Name(number, buffer);
    if (name) {
        for (u32 i = 0; i < 3; ++i)
            SndMusicSetStateWord(SND_MUSIC_STATE_SCRIPT + i, (u32)values[i]);
        HandleCloseSafe(m_music);
        m_music = SndMusicPlay(name, m_info);
    }
    AfterPlay();
}

// Closes and forgets the children; fadeMs counts only when stop is set.
void CSndScriptContext::CloseChildren(u32 fadeMs, bool stop) {
    for (HSound child : m_children) {
        if (stop)
            SndStop(child, fadeMs);
        HandleClose(child);
    }
    m_children.clear();
}

// Sweeps ended children and music first, since op 27, op 30 and the return value depend on them,
// then executes from m_pc until a wait, the end or the step limit.
u32 CSndScriptContext::Run() {
    for (size_t i = 0; i < m_children.size();) {
        if (SndIsAlive(m_children[i])) {
            ++i;
            continue;
        }
        HandleClose(m_children[i]);
        // Fills the gap with the last child and leaves i in place, so the moved one is checked
        // next. The order of children is not kept.
        m_children[i] = m_children.back();
        m_children.pop_back();
    }
    if (m_music && !SndMusicIsAlive(m_music)) {
        HandleClose(m_music);
        m_music = nullptr;
    }

    const std::vector<u8>& code  = m_code->m_code;
    const u32              bytes = (u32)code.size();
    for (u32 steps = 0;; ++steps) {
        // The check below then sees a negative counter and leaves the loop, so at most 499
        // instructions run per call.
        if (steps == MAX_STEPS)
            m_pc = ENDED;
        // Jumps are not checked where they are made; this test catches a bad target, an unknown
        // opcode and an instruction whose operands run past the end. The range tests come first
        // because the later ones read the code at m_pc.
        if (m_pc < 0 || (u32)m_pc >= bytes || code[(u32)m_pc] >= OP_COUNT ||
            (u32)m_pc + s_opSize[code[(u32)m_pc]] > bytes) {
            m_pc = ENDED;
            break;
        }
        const u8* at   = code.data() + m_pc;
        const u8  op   = at[0];
        // Computed before the switch so that a jump can replace it; an op that returns must set
        // m_pc itself.
        i32       next = m_pc + s_opSize[op];
        switch (op) {
            // A variable number of 32 or more falls back to variable 0, here and in op 1.
            case 0: Push(m_vars[at[1] < VARIABLES ? at[1] : 0]); break;
            case 1: {
                // Stores without popping, so the value can still be used; op 3 or 18 discards it.
                m_vars[at[1] < VARIABLES ? at[1] : 0] = Top();
                break;
            }
            // Four bytes, lowest first: 0x2C, 0x01, 0, 0 push 300.
            case 2: Push((i32)((u32)at[1] | (u32)at[2] << 8 | (u32)at[3] << 16 | (u32)at[4] << 24)); break;
            case 3:
            case 18:
                if (m_depth)
                    --m_depth;
                break;
            // Added as unsigned so that an overflow wraps instead of being undefined; op 5 does
            // the same.
            case 4: Binary([](i32 a, i32 b) { return (i32)((u32)a + (u32)b); }); break;
            case 5: Binary([](i32 a, i32 b) { return (i32)((u32)a - (u32)b); }); break;
            case 6: Binary([](i32 a, i32 b) { return (i32)(a < b); }); break;
            case 7:
            case 8:
            case 9: {
                const i32 target = (i32)((u32)at[1] | (u32)at[2] << 8);
                // Op 7 jumps when the popped value is zero, op 8 when it is not, and op 9 always,
                // without popping. The target is an offset from the start of the code, not from
                // this instruction.
                if (op == 9 || (op == 7) == (Pop() == 0))
                    next = target;
                break;
            }
            // Later runs find the counter at ENDED and return the same way, 100 ms while something
            // sounds and then 0.
            case 10: m_pc = ENDED; return Busy() ? BUSY_DELAY_MS : 0;
            case 11: {
                const bool empty = !m_depth;
                i32        ms    = Pop();
                // A wait outside 1 to 300000 ms ends the script and returns 1 ms, so the next run
                // reports what still sounds.
                if (ms < 1 || ms > (i32)MAX_WAIT_MS) {
                    ms    = 1;
                    m_pc  = ENDED;
                } else {
                    // A wait with nothing on the stack still lasts the time left in entry 0, but
                    // the script ends after it.
                    m_pc = empty ? ENDED : next;
                }
                return (u32)ms;
            }
            case 12: {
                const i32 a = Pop(), b = Pop();
                // Sorting the two makes the push order of the bounds irrelevant.
                Push(RandomBetween(std::min(a, b), std::max(a, b)));
                break;
            }
            case 13: Play(Pop()); break;
            case 14: {
                const f32 pan = PopHundredths();
                // A value outside the range takes the lowest setting, not the nearest: 150 becomes
                // 1.5 and then -1. Volume, pitch and the envelope keys follow the same rule.
                m_info.pan    = pan >= -1.0f && pan <= 1.0f ? pan : -1.0f;
                m_info.flags |= SND_FLAG_PAN;
                break;
            }
            case 15: {
                const f32 scale     = PopHundredths();
                m_info.scriptVolume = SndVolumeToAttenuation(scale >= 0.0f && scale <= 1.0f ? scale : 0.0f);
                m_info.flags |= SND_FLAG_VOLUME;
                break;
            }
            case 16: {
                const f32 pitch = PopHundredths();
                m_info.pitch    = pitch >= 0.2f && pitch <= 2.0f ? pitch : 0.2f;
                m_info.flags |= SND_FLAG_PITCH;
                break;
            }
            case 17: {
                const i32 mode = Pop();
                // A pan set earlier for this play wins over a request for 3D.
                if (!(m_info.flags & SND_FLAG_PAN)) {
                    if (mode == 1)
                        m_info.flags |= SND_FLAG_3D | SND_FLAG_DISTANCE;
                    else if (mode == 2)
                        m_info.flags |= SND_FLAG_3D | SND_FLAG_MOVING | SND_FLAG_DISTANCE;
                }
                break;
            }
            case 19: {
                const i32 t       = Pop();
                m_info.loopTimeMs = (u32)t;
                // A time other than zero loops for that long. Zero asks for an endless loop, which
                // is left out when the base flags carry SND_FLAG_HANDLELESS.
                if (t)
                    m_info.flags |= SND_FLAG_TIMED_LOOP;
                else if (!(m_baseFlags & SND_FLAG_HANDLELESS))
                    m_info.flags |= SND_FLAG_LOOPING;
                break;
            }
            case 20: {
                m_info.flags |= SND_FLAG_VOLUME_ENV | SND_FLAG_VOLUME;
                // The value lies on top and the time below it, as in ops 21 and 22.
                i32       v = Pop();
                const i32 t = Pop();
                if (v < SND_VOLUME_SILENT || v > 0)
                    v = SND_VOLUME_SILENT;
                AddEnvelopeKey(m_info.volumeEnvelope, v, (u32)t);
                break;
            }
            case 21: {
                m_info.flags |= SND_FLAG_PAN_ENV | SND_FLAG_PAN;
                f32       v = PopHundredths();
                const i32 t = Pop();
                if (!(v >= -1.0f && v <= 1.0f))
                    v = -1.0f;
                AddEnvelopeKey(m_info.panEnvelope, v, (u32)t);
                break;
            }
            case 22: {
                m_info.flags |= SND_FLAG_PITCH_ENV | SND_FLAG_PITCH;
                f32       v = PopHundredths();
                const i32 t = Pop();
                if (!(v >= 0.2f && v <= 2.0f))
                    v = 0.2f;
                AddEnvelopeKey(m_info.pitchEnvelope, v, (u32)t);
                break;
            }
            case 23: {
                const i32 v         = Pop();
                // Takes the attenuation directly, whereas op 15 takes hundredths of a scale and
                // converts them.
                m_info.scriptVolume = v >= SND_VOLUME_SILENT && v <= 0 ? v : SND_VOLUME_SILENT;
                m_info.flags |= SND_FLAG_VOLUME;
                break;
            }
            case 24: {
                m_info.category = (u32)Pop();
                // Swaps the type bits for the category's own type, which is what sends a later
                // Play down its music branch.
                m_info.flags    = (m_info.flags & ~SND_FLAG_TYPE_MASK) | SND_FLAG_CATEGORY |
                               (u32)SndCategoryFind(m_info.category)->GetSoundType();
                break;
            }
            case 25: Push((i32)SndGetMusicMode()); break;
            case 26: PlayMusic(Pop()); break;
            case 27:
                // The next Run executes this op again, and its opening sweep is what finally lets
                // the script pass.
                if (Busy())
                    return WAIT_CHILD_MS;  // the program counter stays here
                break;
            case 28: Binary([](i32 a, i32 b) { return (i32)(a == b); }); break;
            case 29:
                // The latest value replaces an earlier one even if nobody took it;
                // SndRoomEffectBlend reads it as a preset index.
                m_signal     = (u32)Pop();
                m_signalFlag = 1;
                break;
            case 30: Push(m_music && SndMusicIsAlive(m_music) ? 1 : 0); break;
            case 31: SndMusicStopAll(); break;
            case 32: SndSetMusicState((u32)Pop(), 0); break;
            case 33: Push((i32)(m_info.flags & SND_FLAG_IMPORTANT)); break;
            case 34: Push((i32)SndGetKeyValue(SND_KEY_MUSIC_TRACK)); break;
            case 35: {
                // Masking keeps the shift in range. The result is the bit itself, not 1: a set bit
                // 3 pushes 8, and bit 31 pushes a negative number.
                const u32 bit = (u32)Pop() & 31;
                Push((i32)(SndGetKeyValue(SND_KEY_MUSIC_TRACK) & (1u << bit)));
                break;
            }
            case 36: m_info.flags |= SND_FLAG_LEVEL_FILTER; break;
            case 37: SndInvokeCallback((u32)Pop()); break;
            case 38: {
                const i32 ms = Pop();
                // A negative time means the longest fade, and longer times are cut to it.
                SndMusicStopFade(ms < 0 ? SND_MUSIC_MAX_STOP_FADE_MS
                                        : std::min((u32)ms, SND_MUSIC_MAX_STOP_FADE_MS));
                break;
            }
            case 39: {
                // Draws a number that differs from the previous one where the range allows. The
                // bounds lie on top and the previous value under them.
                const i32 a = Pop(), b = Pop(), previous = Pop();
                const i32 lo = std::min(a, b), hi = std::max(a, b);
                i64       r  = RandomBetween(lo, hi);
                if (r == previous) {
                    // A repeat is moved on by at least one and wrapped around. In 1..4 with 3
                    // repeated, a step of 1 gives 4, and a step of 2 gives 5, which wraps to 5 + 1
                    // - 4 - 1 = 1. The span is at least 1, so equal bounds wrap back to their
                    // single value. 64 bits keep the sums from overflowing.
                    const i64 span = std::max<i64>((i64)hi - lo - 1, 1);
                    r += RandomBetween(1, (i32)std::min<i64>(span, INT32_MAX));
                    if (r > hi)
                        r += (i64)lo - hi - 1;
                }
                Push((i32)r);
                break;
            }
            case 40: Binary([](i32 a, i32 b) { return (i32)(a != b); }); break;
            case 41: {
                // All three are popped before the check, so ignored values do not stay on the
                // stack.
                const i32 type  = Pop();
                const f32 scale = PopHundredths();
                const i32 ms    = Pop();
                // Values from the script: a type or scale the fade does not know changes nothing.
                if (type >= 0 && type < (i32)SND_NUM_TYPES && scale >= 0.0f && scale <= 1.0f)
                    SndFadeTypeVolume((u32)type, scale, ms < 0 ? 0 : (u32)ms);
                break;
            }
            case 42: {
                const f32 scale = PopHundredths();
                const i32 ms    = Pop();
                SndMixFade(scale, ms < 0 ? 0 : (u32)ms);
                break;
            }
            // Script distances count twelve units each: 10 becomes 120. The value stays for later
            // plays, since AfterPlay does not restore it.
            case 43: m_info.distance = (f32)Pop() * 12.0f; break;
            case 44: {
                const u32 key = (u32)Pop(), value = (u32)Pop();
                // At the limit a known key can still change; only new keys are refused.
                if (m_keys.size() >= SND_SCRIPT_MAX_LOCAL_KEYS && !m_keys.count(key)) {
                    LogMsgOnce(LOG_ERROR, __FILE__, __LINE__, "Sound script: a new local key refused: %u keys made",
                               SND_SCRIPT_MAX_LOCAL_KEYS);
                    break;
                }
                m_keys[key] = value;
                break;
            }
            case 45: {
                const auto found = m_keys.find((u32)Pop());
                // A key never set reads as 0, the same as one set to 0.
                Push(found == m_keys.end() ? 0 : (i32)found->second);
                break;
            }
            case 46: {
                const u32 key = (u32)Pop(), value = (u32)Pop();
                if (!SndSetScriptKeyValue(key, value, SND_SCRIPT_MAX_GLOBAL_KEYS))
                    LogMsgOnce(LOG_ERROR, __FILE__, __LINE__, "Sound script: a new key refused: %u keys made",
                               SND_SCRIPT_MAX_GLOBAL_KEYS);
                break;
            }
            case 47: Push((i32)SndGetKeyValue((u32)Pop())); break;
            // Not reached by an unknown opcode, which the check at the head of the loop has
            // already ended; a new op needs its case, its size and a higher OP_COUNT.
            default: ASSERT_MSG(false, "No valid case for switch variable 'op'"); break;
        }
        m_pc = next;
    }
    return Busy() ? BUSY_DELAY_MS : 0;
}

}  // namespace

void SndScriptSeed(u32 seed) {
    // Restarts the one sequence that all contexts and the occlusion test times draw from.
    Random().Seed(seed);
}

u32 SndScriptRandom(u32 lo, u32 hi) {
    // The width limit keeps the number of possible results within 32 bits.
    ASSERT(lo <= hi && hi - lo < 0xFFFFFFFFu);
    return Random().NextRange(lo, hi);
}

// Copies both chunks, so the result does not depend on the container afterwards. A missing code
// chunk gives a script that ends at once, and a missing name chunk one whose plays find no name.
HSndScriptCode SndScriptCodeLoad(const char16_t* path, HRiff container) {
    ASSERT(container);
    CSndScriptCode* code = new CSndScriptCode;

    u32 bytes = 0;
    if (const void* data = RiffChunkLock(container, CHUNK_CODE, &bytes)) {
        code->m_code.assign((const u8*)data, (const u8*)data + bytes);
        RiffChunkUnlock(container, CHUNK_CODE);
    }
    // Stops a script whose code has no end of its own.
    code->m_code.push_back(OP_END);

    if (const void* data = RiffChunkLock(container, CHUNK_NAMES, &bytes)) {
        const u8* p = (const u8*)data;
        // Joined byte by byte, lowest first, so the chunk needs no alignment.
        for (u32 i = 0; i + 1 < bytes; i += 2)  // an odd last byte is dropped
            code->m_names.push_back((char16_t)(p[i] | p[i + 1] << 8));
        RiffChunkUnlock(container, CHUNK_NAMES);
    }
    if (!code->m_names.empty() && code->m_names.back())
        code->m_names.push_back(0);  // a last name without its terminator
    // A name starts at 0 and after each terminator: "a", 0, "b", 0 gives starts 0 and 2. An empty
    // name also takes a number, so the numbers of those after it hold.
    for (u32 i = 0; i < code->m_names.size(); ++i) {
        if (!i || !code->m_names[i - 1])
            code->m_starts.push_back(i);
    }
    // Added after the starts are collected, so it does not count as a further name.
    code->m_names.push_back(0);

    if (path && !ExtractArchiveFileId(path, nullptr)) {
        const char16_t* file = PathGetFileName(path);
        // Keeps the last separator, so Name can append a file name directly.
        code->m_dir.assign(path, (size_t)(file - path));
    }
    return (HSndScriptCode)HandleCreate(code, "HSndScriptCode", SND_SCRIPT_CODE_KEY, nullptr, nullptr);
}

// Prepares a context at the start of the code without running it; the first SndScriptRun does
// that.
HSndScriptContext SndScriptCreate(HSndScriptCode code, const f32 position[3], f32 distance, u32 flags) {
    CSndScriptCode* object = HandleGetObjectAs<CSndScriptCode>(code, SND_SCRIPT_CODE_KEY);
    ASSERT(object);
    CSndScriptContext* context = new CSndScriptContext(code, object);
    context->m_baseFlags       = (flags & BASE_FLAG_MASK) | SND_TYPE_EFFECT;
    context->m_info.flags      = context->m_baseFlags;
    context->m_info.position[0] = position[0];
    context->m_info.position[1] = position[1];
    context->m_info.position[2] = position[2];
    context->m_info.distance   = distance;
    return (HSndScriptContext)HandleCreate(context, "HSndScriptContext", SND_SCRIPT_CONTEXT_KEY, nullptr, nullptr);
}

u32 SndScriptRun(HSndScriptContext context) {
    return ContextOf(context)->Run();
}

void SndScriptStop(HSndScriptContext context, u32 fadeMs) {
    CSndScriptContext* object = ContextOf(context);
    // Keeps the next run from executing more code. The fade applies to the children; the music
    // handle is just closed.
    object->m_pc              = ENDED;
    object->CloseChildren(fadeMs, true);
    HandleCloseSafe(object->m_music);
    // Busy tests this pointer, so a stale one would keep the script reported as sounding.
    object->m_music = nullptr;
}

void SndScriptReset(HSndScriptContext context) {
    CSndScriptContext* object = ContextOf(context);
    // Starts the script over. Children are let go without SndStop, while the local keys, the last
    // signal and the settings in m_info remain.
    object->CloseChildren(0, false);
    HandleCloseSafe(object->m_music);
    object->m_music = nullptr;
    object->m_pc    = 0;
    object->m_depth = 0;
    std::fill_n(object->m_stack, RESET_ENTRIES, 0);
    std::fill_n(object->m_vars, RESET_ENTRIES, 0);
}

void SndScriptSetPosition(HSndScriptContext context, const f32 position[3]) {
    CSndScriptContext* object = ContextOf(context);
    // Stored as well as passed on, so sounds started later also play at the new position.
    std::copy_n(position, 3, object->m_info.position);
    for (HSound child : object->m_children)
        SndSetPosition(child, position);
}

void SndScriptSetVolume(HSndScriptContext context, f32 scale) {
    CSndScriptContext* object = ContextOf(context);
    // Reaches only what sounds now; the scale is not kept for later plays.
    for (HSound child : object->m_children)
        SndSetVolume(child, scale);
    if (object->m_music)
        SndSetMusicVolume(object->m_music, scale);
}

void SndScriptSetKey(HSndScriptContext context, u32 key, u32 value) {
    // Sets a key for ops 44 and 45 from outside; the key limit of op 44 is not applied here.
    ContextOf(context)->m_keys[key] = value;
}

u32 SndScriptGetSignal(HSndScriptContext context) {
    // Reads 0 both before any signal and after a signal of 0; SndScriptTakeSignal tells whether
    // one was raised.
    return ContextOf(context)->m_signal;
}

u32 SndScriptTakeSignal(HSndScriptContext context) {
    CSndScriptContext* object = ContextOf(context);
    if (!object->m_signalFlag)
        return 0;
    // Cleared on reading, so each caller that gets 1 has a signal raised since the last take.
    object->m_signalFlag = 0;
    return 1;
}

f32 SndScriptGetLevel(HSndScriptContext context) {
    for (HSound child : ContextOf(context)->m_children) {
        // Returns the first level that is not zero, neither the loudest nor a sum; music is not
        // considered.
        if (const f32 level = SndGetLevel(child))
            return level;
    }
    return 0.0f;
}
