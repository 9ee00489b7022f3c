// A cinematic script's reading of the server's bytes, its tokens and texts, its beginning and
// its clean-up.
#include "Cinematic/Cli/CiCliScript.h"

#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Const/ConstUiMsgIds.h"
#include "Cinematic/CiCommand.h"
#include "Cinematic/CiMsg.h"
#include "Cinematic/Cli/CiCliScriptPriv.h"
#include "Cinematic/Cli/CinematicCliProcs.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Map/Map.h"
#include "Engine/Services/PostProc/PostProc.h"

#include <cmath>

namespace {


// Target fields of the statement definitions.
enum : u32 {
    // A number stands for both a value slot and a conversion: _FLOAT turns an integer into a
    // float, _ANGLE turns signed degrees into wrapped radians, and the other VAL targets store the
    // raw word. Several numbers share a slot, such as 11, 14 and 16 for val[0].
    TARGET_OPCODE      = 0,
    TARGET_SEGMENT     = 1,
    TARGET_TIME        = 2,
    TARGET_VAL0_FLOAT  = 7,
    TARGET_VAL1_ANGLE  = 8,
    TARGET_VAL2_ANGLE  = 9,
    TARGET_VAL3        = 10,
    TARGET_VAL0_ANGLE  = 11,
    TARGET_VAL1_A      = 12,
    TARGET_VAL1_B      = 13,
    TARGET_VAL0_A      = 14,
    TARGET_VAL2_A      = 15,
    TARGET_VAL0_B      = 16,
    TARGET_VAL1_C      = 17,
    TARGET_VAL2_B      = 18,
    TARGET_VAL0_C      = 19,
    TARGET_VAL1_FLOAT  = 20,
    TARGET_VAL2_FLOAT  = 21,
    TARGET_VAL3_FLOAT  = 22,
};

void LogInvalid() {
    LogMsg(LOG_ERROR, "Invalid cinematic script received");
}

// Works byte by byte, so the address needs no alignment. The bytes 10 27 (hex) give 0x2710 =
// 10000. The caller checks the bounds first and asks for at most four bytes.
u32 ReadLe(const u8* at, u32 bytes) {
    u32 value = 0;
    for (u32 i = 0; i < bytes; ++i)
        value |= (u32)at[i] << (8 * i);
    return value;
}

// Four-byte values keep their sign: 0xFFFFFF9C becomes -100. A two-byte value arrives
// zero-extended, so 0xFF9C becomes 65436.
f32 IntFloat(u32 value) {
    return (f32)(i32)value;
}

template <class T>
void FreeList(TList<T>& list) {
    // The head is fetched anew each time and unlinked before it is deleted, so the list never
    // holds a freed node.
    while (T* node = list.Head()) {
        list.Unlink(node);
        delete node;
    }
}

template <class T, class K>
void FreeTable(THash<T, K>& table) {
    while (T* node = table.Head()) {
        table.Unlink(node);
        delete node;
    }
}

// The second line of the last statement 41, shown when the sound scripts change its key.
TArray<char16_t> s_deferredLine;

}  // namespace

void CiCliScriptSetDeferredLine(const char16_t* codedText) {
    s_deferredLine.Clear();
    // The terminator is copied too, so even an empty line has a count of 1; a count of 0 means
    // that no line is set.
    s_deferredLine.Append(codedText, StrLen(codedText) + 1);
}

void CiCliScriptClearDeferredLine() {
    s_deferredLine.Free();
}

void CiCliScriptDeferredLineCallback(u32) {
    if (!s_deferredLine.Count())
        return;
    // The payload is a local and its text belongs to s_deferredLine, so a receiver that keeps the
    // text has to copy it. The line stays set and is shown again if the key changes again.
    CiCliUiText payload = {s_deferredLine.Ptr(), CINE_LINE_MS};
    FrameBroadcast(UI_MSG_CINEMATIC_TEXT, &payload, nullptr);
}

f32 CiCliWrapAngle(f32 radians) {
    // fmod keeps the sign and leaves less than one full turn, so a single correction is enough to
    // reach -pi to pi. An input of 4.712 (270 degrees) becomes -1.571; exactly pi stays pi.
    f32 r = std::fmod(radians, CINE_TWO_PI);
    if (r > CINE_PI)
        r -= CINE_TWO_PI;
    else if (r < -CINE_PI)
        r += CINE_TWO_PI;
    return r;
}

f32 CiCliAngleFromDegrees(i32 degrees) {
    return CiCliWrapAngle((f32)degrees * CINE_PI / 180.0f);
}

CiStatementList CiCliStatementList(u32 opcode) {
    switch (opcode) {
    case CI_OP_ANGLE:
    case CI_OP_ANGLE_END:
        return CI_LIST_ANGLE;
    case CI_OP_FOV:
    case CI_OP_FOV_END:
        return CI_LIST_FOV;
    case CI_OP_LOOK_CHAR:
    case CI_OP_LOOK_POSITION:
    case CI_OP_LOOK_RELATIVE:
    case CI_OP_LOOK_END:
    case CI_OP_LOOK_FOLLOW:
        return CI_LIST_LOOKAT;
    case CI_OP_POSITION:
    case CI_OP_POSITION_GROUND:
        // These statements never reach a statement list: ParseStatement turns them into entries of
        // m_positions.
        return CI_LIST_NONE;
    default:
        // The range is tested first because CiCommandGetDef asserts on a number outside the table.
        return opcode < CINE_STATEMENTS && CiCommandGetDef(opcode) ? CI_LIST_GENERAL : CI_LIST_NONE;
    }
}

// ---- Reading -------------------------------------------------------------------------------------

CiCliScript::CiCliScript(const u8* bytes, u32 count) {
    // The segments are ranges of indexes into m_statements, so they are built after parsing. If
    // parsing stops early, the statements read up to then are kept and still get their segments.
    Parse(bytes, count);
    BuildSegments();
    // The destructor undoes this registration and sets the playing key back to 0.
    SndRegisterKeyCallback(CiCliScriptDeferredLineCallback, CINE_SOUND_KEY_DEFERRED_LINE, 0);
    SndSetKeyValue(CINE_SOUND_KEY_PLAYING, 1);
}

void CiCliScript::Parse(const u8* bytes, u32 count) {
    if (!bytes || count < 1) {
        LogInvalid();
        return;
    }
    // The first byte chooses the script form for all statements: nonzero means that each
    // definition's field 23 is present in the bytes. A script of this byte alone is valid and
    // empty.
    const bool grouped = bytes[0] != 0;
    const u8*  at      = bytes + 1;
    const u8*  end     = bytes + count;
    while (at < end) {
        // Every definition takes at least its opcode byte, so a successful call moves the position
        // forward and the loop ends.
        if (!ParseStatement(at, end, grouped)) {
            LogInvalid();
            return;
        }
    }
}

// Reads one statement and moves the caller's position past it. In the newer form, 01 02 00 E8 03
// 00 00 10 00 00 00 (hex) gives opcode 1, group 2, segment 0, time 1.0 and val[0] 16. On failure
// the position may be left inside the statement, so the caller must not go on from it.
bool CiCliScript::ParseStatement(const u8*& at, const u8* end, bool grouped) {
    // Without a definition the statement's length is unknown, so nothing after it can be read.
    const u32 opcode = *at;
    if (opcode >= CINE_STATEMENTS)
        return false;
    const CiCommandEntry* entry = CiCommandGetDef(opcode);
    if (!entry)
        return false;

    // Fields that the definition does not name, such as the group in the older form, keep the
    // value they get here.
    CiCliStatement st{};
    for (; entry->field != CINE_FIELD_END; ++entry) {
        // Skipped before any byte is taken, as the older form has no byte for this field.
        if (entry->field == CINE_FIELD_NEWER && !grouped)
            continue;
        u32 value = 0;
        switch (entry->kind) {
        case CI_VALUE_BYTE:
        case CI_VALUE_WORD:
        case CI_VALUE_DWORD:
        case CI_VALUE_DWORD2: {
            const u32 bytes = entry->kind == CI_VALUE_BYTE ? 1 : entry->kind == CI_VALUE_WORD ? 2 : 4;
            // Compares with the bytes left instead of forming at + bytes, which could point beyond
            // the buffer.
            if ((size_t)(end - at) < bytes)
                return false;
            value = ReadLe(at, bytes);
            at += bytes;
            break;
        }
        case CI_VALUE_STRING: {
            // The first pass only looks for the zero unit, so a string cut off by the end of the
            // script fails before m_text grows. The count includes the terminator: "Hi" takes 3
            // units, 6 bytes.
            const u8* scan = at;
            u32       units = 0;
            for (;;) {
                if (end - scan < 2)
                    return false;
                const u32 unit = ReadLe(scan, 2);
                scan += 2;
                ++units;
                if (!unit)
                    break;
            }
            // The offset is kept instead of a pointer because later strings and token names grow
            // the same buffer, which may move it.
            value = m_text.Count();
            char16_t* text = m_text.New(units);
            for (u32 i = 0; i < units; ++i)
                text[i] = (char16_t)ReadLe(at + 2 * i, 2);
            at = scan;
            break;
        }
        default:
            return false;
        }

        switch (entry->field) {
        case TARGET_OPCODE:     st.opcode = value; break;
        case TARGET_SEGMENT:    st.segment = value; break;
        // Milliseconds become seconds: 2500 is stored as 2.5.
        case TARGET_TIME:       st.time = (f32)value / 1000.0f; break;
        case CINE_FIELD_NEWER:  st.group = value; break;
        case TARGET_VAL0_FLOAT: st.val[0] = CiCliWord(IntFloat(value)); break;
        // The cast restores the sign that ReadLe does not extend: the byte 0xA6 (166) is -90
        // degrees and is stored as about -1.571.
        case TARGET_VAL0_ANGLE: st.val[0] = CiCliWord(CiCliAngleFromDegrees((i8)value)); break;
        case TARGET_VAL0_A:
        case TARGET_VAL0_B:
        case TARGET_VAL0_C:     st.val[0] = value; break;
        case TARGET_VAL1_ANGLE: st.val[1] = CiCliWord(CiCliAngleFromDegrees((i16)value)); break;
        case TARGET_VAL1_A:
        case TARGET_VAL1_B:
        case TARGET_VAL1_C:     st.val[1] = value; break;
        case TARGET_VAL1_FLOAT: st.val[1] = CiCliWord(IntFloat(value)); break;
        case TARGET_VAL2_ANGLE: st.val[2] = CiCliWord(CiCliAngleFromDegrees((i8)value)); break;
        case TARGET_VAL2_A:
        case TARGET_VAL2_B:     st.val[2] = value; break;
        case TARGET_VAL2_FLOAT: st.val[2] = CiCliWord(IntFloat(value)); break;
        case TARGET_VAL3:       st.val[3] = value; break;
        case TARGET_VAL3_FLOAT: st.val[3] = CiCliWord(IntFloat(value)); break;
        default:                break;
        }
    }

    // Position statements end here: they go into the table by key, join no segment and are not
    // added to m_statements.
    if (opcode == CI_OP_POSITION || opcode == CI_OP_POSITION_GROUND) {
        const f32 x = CiCliFloat(st.val[1]);
        const f32 y = CiCliFloat(st.val[2]);
        f32       z = CiCliFloat(st.val[3]);
        if (opcode == CI_OP_POSITION_GROUND) {
            if (MapIsCreated()) {
                // The terrain height replaces the z taken from val[3].
                z = MapGetTerrainAltitude(x, y, 0.0f);
            } else {
                LogMsg(LOG_ERROR, "Cinematic: position token %u on the ground without a map", st.val[0]);
                z = 0.0f;
            }
        }
        // A later position with the same key replaces the earlier one, so the table holds one
        // entry per key.
        if (CiCliPosition* old = m_positions.Find(st.val[0])) {
            m_positions.Unlink(old);
            delete old;
        }
        CiCliPosition* token = new CiCliPosition;
        // The key is set before Add, which is given the node's hash.
        token->SetKey(st.val[0]);
        token->position = {x, y, z};
        m_positions.Add(token, token->GetHash());
        return true;
    }

    m_statements.Add(st);
    // The table reaches up to the highest segment seen: a first statement in segment 3 makes
    // entries 0 to 3. New entries are zeroed so that skipped numbers stay empty. The segment is
    // one byte, so there are at most 256 entries.
    if (m_segments.Count() < st.segment + 1) {
        const u32 first = m_segments.Count();
        m_segments.SetCount(st.segment + 1);
        for (u32 i = first; i < m_segments.Count(); ++i)
            m_segments[i] = {0, 0};
    }
    return true;
}

// Closes a segment's count each time the number changes. Statements in segments 0, 0, 1, 1, 1, 3
// give {0, 2}, {2, 3}, {0, 0} and {5, 1} as first and count. An entry holds a single run, so the
// statements of a segment have to stand together.
void CiCliScript::BuildSegments() {
    const u32 n = m_statements.Count();
    // With no statements m_segments may be empty, and entry 0 must not be touched.
    if (!n)
        return;
    u32 s           = 0;
    m_segments[0]   = {0, 0};
    for (u32 i = 0; i < n; ++i) {
        const u32 segment = m_statements[i].segment;
        if (segment == s)
            continue;
        m_segments[s].count = i - m_segments[s].first;
        s                   = segment;
        m_segments[s].first = i;
    }
    m_segments[s].count = n - m_segments[s].first;
}

// ---- Tokens and texts ----------------------------------------------------------------------------

void CiCliScript::AddToken(u32 key, u32 agentId, const char16_t* name) {
    // A server naming tokens again and again (each message under 200 bytes) would otherwise grow
    // the text buffer and the key list without end.
    if (m_tokenKeys.Count() >= CINE_TOKEN_ADDITIONS_MAX) {
        // Further additions are refused without another line, so repeated messages cannot fill the
        // log.
        if (!m_tokenCapLogged)
            LogMsg(LOG_ERROR, "Cinematic: %u tokens added; the script takes no more", m_tokenKeys.Count());
        m_tokenCapLogged = true;
        return;
    }
    const u32 offset = m_text.Count();
    u32       length = 0;
    if (name) {
        // Stops at 80 units even if the name has no terminator, and one is added below in either
        // case. A null name is stored as an empty string.
        while (length < CINE_TOKEN_NAME_CHARS && name[length])
            ++length;
        m_text.Append(name, length);
    }
    m_text.Add(u'\0');
    // A repeated key replaces the token, but the old name stays in m_text and the key is appended
    // to m_tokenKeys again. That list therefore counts additions, not distinct keys, which is what
    // the limit above needs.
    if (CiCliToken* old = m_tokens.Find(key)) {
        m_tokens.Unlink(old);
        delete old;
    }
    CiCliToken* token = new CiCliToken;
    token->SetKey(key);
    token->agentId    = agentId;
    token->nameOffset = offset;
    m_tokens.Add(token, token->GetHash());
    m_tokenKeys.Add(key);
}

const char16_t* CiCliScript::Text(u32 offset) const {
    // The pointer may become invalid when text is added, so callers should keep the offset.
    return offset < m_text.Count() ? m_text.At(offset) : nullptr;
}

// ---- Beginning and ending ------------------------------------------------------------------------

void CiCliScript::EndStep() {
    // The saved volumes are used only when this flag is set.
    if (!(m_flags & CI_SCRIPT_FLAG_VOLUMES))
        return;
    for (u32 type = 0; type < SND_NUM_TYPES; ++type) {
        SndSetTypeVolume(type, m_savedVolumes[type]);
        SndFadeTypeVolume(type, 1.0f, 0);
    }
}

void CiCliScript::FreeEvents() {
    FreeList(m_generalEvents);
    FreeList(m_angleEvents);
    FreeList(m_fovEvents);
    FreeList(m_lookAtEvents);
    // Reset along with the lists, so that no field still refers to a deleted event.
    m_pendingGeneral = 0;
    m_pendingCamera  = 0;
    m_eventAngle     = nullptr;
    m_eventFov       = nullptr;
    m_eventLookAt    = nullptr;
}

CiCliScript::~CiCliScript() {
    const CinematicCliAgentViewProcs& av = CinematicCliAv();
    for (u32 agentId : m_lipSyncAgents)
        av.charStopLipSync(agentId);
    for (HSound sound : m_sounds) {
        // The sound is stopped while its handle is still open.
        SndStop(sound, 500);
        HandleClose(sound);
    }
    SndSetKeyValue(CINE_SOUND_KEY_PLAYING, 0);
    // Unregistered before the line is freed further down, so the callback no longer runs for this
    // script.
    SndUnregisterKeyCallback(CINE_SOUND_KEY_DEFERRED_LINE);
    // Every character the script named is made fully opaque again, whatever its token's key.
    for (const CiCliToken* token = m_tokens.Head(); token; token = m_tokens.Next(token))
        av.charFadeTo(token->agentId, 1.0f, 0);
    // The tables are freed only after the loop above, which still needs the agent ids of the
    // tokens.
    FreeEvents();
    FreeTable(m_positions);
    FreeTable(m_tokens);
    CiCliScriptClearDeferredLine();
    PostProcFadeOut(0.0f);
    for (u32 type = 0; type < SND_NUM_TYPES; ++type)
        SndFadeTypeVolume(type, 1.0f, 250);
}
