// The character views' operations as the character client calls them with the server's values:
// the input is a script of steps, each an entry of the agent view's API with arguments drawn from
// the input (a few agent ids most of the time, so that steps meet the same views; stats, skills,
// effects, auras, glows, slots, sizes and times now and then past their tables or not finite),
// between frame updates that run the actions, effects and triggers; steps also make and remove
// character views (of a monster class whose model holds a sequence of every animation, with the
// hit, arrow and end events, or without a model, the controlled one among them), gadget agents
// (of three kinds defined as the server does, with that model, a missing one and none, and of an
// undefined kind) whose views the gadget client makes, with their projectiles, impacts, launches
// and colours, item views and their drops and pick-ups, and move the focus and the target.
// Nothing asserts, and nothing reads or writes out of bounds.
#include "AgentView/AgentView.h"
#include "AgentView/AvChar.h"
#include "AgentView/AvCharAnim.h"
#include "AgentView/AvManager.h"
#include "AgentView/AvMap.h"
#include "AgentView/AvUtil.h"

#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"
#include "Char/Cli/ChCliProcs.h"
#include "Char/Cli/CharCli.h"
#include "Char/Cli/ChCliTest.h"
#include "Engine/Agent/AgPrivate.h"
#include "Support/AgentSpawn.h"
#include "Support/StubModel.h"
#include "Support/FuzzReader.h"
#include "Engine/Event/Event.h"
#include "Engine/Event/EvtContext.h"
#include "Engine/Frame/FrameTest.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrTest.h"
#include "Engine/Gr/Record/GrRecord.h"
#include "Engine/Map/MapFeatures.h"
#include "Engine/Map/Services/AgentPoint.h"
#include "Engine/Model/Model.h"
#include "Engine/Model/ModelFile.h"
#include "Gadget/Cli/GadgetCli.h"
#include "Mission/Cli/MissionCliTest.h"

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <unistd.h>

namespace {

constexpr u32 AGENTS       = 8;  // agent ids 1-8
constexpr u32 MODEL_FILE   = 0x6101;
constexpr u32 MONSTER      = CHAR_CLASS_MONSTER_BASE | 5;
// Sequence keys the actions name besides the animations': the dance, the generic dance, two
// gestures and the first emote keys the input draws (0x100-0x103).
constexpr u32 EXTRA_KEYS[] = {0x43394F1D, 0x31939CBB, 0x3730E023, 0x3730E013, 0x100, 0x101, 0x102, 0x103};

struct Reader : FuzzReader {
    u32 Agent() { return Small(AGENTS + 1); }
    // A fraction in -1..1 most of the time, any float's bits now and then (infinities, NaNs).
    float Float() {
        const u32 b = Byte();
        if (b < 0xF0)
            return ((float)(b % 41) - 20.0f) / 20.0f;
        const u32 bits = Word();
        float     value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
};

// A character view without a model, composite or class; the controlled one (the player's own,
// whose damage and healing numbers show) when asked.
struct BareChar : CAvChar {
    BareChar(u32 agentId, u32 allegiance, bool controlled) : CAvChar(agentId, allegiance, BareView{}) {
        if (controlled)
            m_charFlags |= AV_CHAR_FLAG_CONTROLLED;
    }
};

// An agent in both worlds: a character, or a gadget whose class value is its kind (the gadget
// client then makes its view, as for the server's gadgets).
void AddAgent(u32 id, u32 kind = AGENT_DEF_CHAR, u32 classValue = 0) {
    if (AgFind(WORLD_SYNC, id))
        return;
    SpawnTestAgent(id, kind, classValue, 1000.0f + 60.0f * (float)id, 1000);
}

void RemoveAgent(u32 id) {
    for (u32 world = 0; world < WORLD_COUNT; ++world)
        if (CAgent* agent = AgFind(world, id))
            AgAgentDestroy(agent);
    AgentAdvance(0);
}

// Flat ground at 0 under water (of the type with a wake), nothing in the way of rays, no overlays.
const AvMapServices& FlatMap() {
    static const AvMapServices services = {
        [](const AgentPoint*, float, float* altitude, Vec3* normal) {
            *altitude = 0;
            *normal   = {0, 0, -1};
            return true;
        },
        [](const AgentPoint*, float) { return 0.0f; },
        [](float rect[4]) {
            rect[0] = rect[1] = 0;
            rect[2] = rect[3] = 24576;
        },
        [](const Vec3*, const Vec3*, float*) {},
        [] { return -40.0f; },
        [](float, u32, const HGrTexture*, const u32*) -> HMapOverlay { return nullptr; },
        [](HMapOverlay, u32, const MapOverlayParam*) {},
        [](HMapOverlay, const AgentPoint*, const float*) {},
        [](HMapOverlay, u32) {},
        [](u32, u32) -> const u32* { return nullptr; },
        [](const Vec3*, const Vec3*, TArray<Vec3>*) -> u32 { return 0; },
        [](const AgentPoint*, float, Vec3* normal) { *normal = {0, 0, -1}; },
        [](const AgentPoint*) { return 0u; },
        [](const float*, u32, const HGrTexture*, const u32*) -> HMapOverlay { return nullptr; },
        [](HMapOverlay, const float*) {},
        [](HMapOverlay, float) {},
        [](HMapOverlay, u32, HGrTexture) {},
        [](u32, MapEnvLight* light) { *light = MAP_ENV_LIGHT_DEFAULT; },
        [] { return 3u; },  // water with a wake: the focus character's wake comes and goes
    };
    return services;
}

void Silent(u32, const char16_t*) {}

// The monster class's model: one triangle, one bone, a sequence of every animation under letter
// set 0 and of the extra keys, 0.5 to 2 s long, with the hit (1), arrow (19) and end (21) events.
void MakeMonsterModel() {
    char16_t path[FILE_ID_PATH_CHARS];
    MakeArchiveFilePath(MODEL_FILE, path);
    const StubModel stub = MakeStubModel(path, {0, 0, 0, 0, 10, 0, 10, 0, 0}, {0, 1, 2});
    ModelGeometry*  geom = stub.geom;
    ModelSkeleton*  skel = stub.skel;
    std::set<u32> keys(std::begin(EXTRA_KEYS), std::end(EXTRA_KEYS));
    for (u32 animation = 0; animation < CHAR_ANIMATIONS; ++animation)
        if (const i32 base = AvCharAnimGetRow(animation).seq; base >= 0)
            keys.insert(AvSeqKey((u32)base, AvAnimGetLetterSet(0).letter));
    u32 n = 0;
    for (u32 key : keys) {
        ModelSequence seq;
        seq.key        = key;
        seq.start      = 0;
        seq.end        = 50000 + 25000 * (n++ % 7);
        seq.firstEvent = (u32)skel->seqEvents.size();
        seq.eventCount = 3;
        skel->seqEvents.push_back({0.3f, 1});
        skel->seqEvents.push_back({0.35f, 19});
        skel->seqEvents.push_back({0.45f, 21});
        skel->sequences.push_back(seq);
    }
    skel->m_seqCount = (u32)skel->sequences.size();
    ModelDefCacheAdd(geom);
    ModelDefCacheAdd(skel);
}

struct Bench {
    HGrDevice     device  = nullptr;
    HArchive      archive = nullptr;
    std::string   file;
    EventContext* context = nullptr;
};
Bench& B() {
    static Bench s_bench;
    return s_bench;
}

// Taken down at exit in the order the file layer, the event system and the device expect
// (every file closed, no context left, the default archive closed in the default context).
void TearDown() {
    Bench& b = B();
    ChCliSetSendProcForTest(nullptr);
    AvMapSetServicesForTest(nullptr);
    FrameShutdown();
    EventContextClose();
    PropContextSet(nullptr);
    for (u32 i = 0; i < 8 && EventContextPump(b.context, 1000 + 16 * (i + 1)); ++i) {
    }
    FrameResetForTest();
    EvtTestSetCreateBinding(0);
    ModelShutdown();
    ModelDefCacheClear();
    HandleClose(b.device);
    GrRecordUninstall(GR_INTERFACE_GLES3);
    GrDeviceResetChoiceForTest();
    if (b.archive)
        HandleClose(b.archive);
    std::remove(b.file.c_str());
}

// The device, an empty archive of the process's own, the event context with the frame system,
// the agent layer and the map services, made once for the process.
void SetUpOnce() {
    Bench& b = B();
    LogSinkRegister(Silent);
    GrRecordInstall(GR_INTERFACE_GLES3);
    GrDeviceResetChoiceForTest();
    b.device = GrDeviceCreate(GR_INTERFACE_CHOOSE, 0, nullptr);
    if (!b.device)
        std::abort();
    const char* tmp = std::getenv("TMPDIR");
    b.file          = std::string(tmp && *tmp ? tmp : "/tmp") + "/vy-avcharops-" + std::to_string(getpid()) + ".dat";
    std::u16string path;  // the program's form: '\\' between the folders
    for (char c : b.file)
        path += c == '/' ? u'\\' : (char16_t)c;
    u32 error = 0;
    b.archive = ArchiveOpen(path.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
    if (b.archive)
        ArchiveSetDefault(b.archive);
    EvtTestReset();
    EvtTestSetCreateBinding(0x7000);
    EventSetFrameRate(0);
    FrameResetForTest();
    b.context = EventContextCreate([](const EventInfo*, const void*) {}, 0, nullptr, nullptr);
    if (!b.context)
        std::abort();
    EventContextPump(b.context, 1000);
    PropContextSet(b.context->prop);
    FrameInitForTest(0);
    AvMapSetServicesForTest(&FlatMap());
    ChCliSetSendProcForTest([](u32, const void*) -> u32 { return 1; });
    AgentRegisterDef(AGENT_DEF_CHAR, [](AgentId, u32, u32, AgentNotifyFunc* notify, u32* classData, float[3], u32[3]) {
        *notify    = [](const AgentNotification*) -> u32 { return 0; };
        *classData = 1;
    });
    float4 rect{0, 0, 24576, 24576};
    AgentSetWorldRect(&rect);
    MissionCliSetMapForTest(1, 10);
    AvInstallProcs();
    MakeMonsterModel();
    CharCliCharInfo info{};
    info.modelFile  = MODEL_FILE;
    info.level      = 20;
    info.appearance = 100u << 24;
    CharCliMonsterClassSet(MONSTER & 0xFFFF, &info, u"\x0108");
    GadgetCliSetKind(0, MODEL_FILE, 0x6, 100, u"\x0108");
    GadgetCliSetKind(1, 0x7FFF0001, 0, 250, u"\x0108");
    GadgetCliSetKind(2, 0, 0x2, 0, u"\x0108");
    std::atexit(TearDown);
}

// The steps read their arguments into locals, in order (a call's arguments are evaluated in no
// fixed order), so that an input means the same steps to every compiler.
void ViewStep(Reader& in, u32 agent) {
    switch (in.Byte() % 32) {
        case 0: {
            const auto v0 = in.Small(64);
            const auto v1 = in.Byte() & 1;
            AvCharQueueAura(agent, v0, v1);
            break;
        }
        case 1: AvCharQueueUiSignal(agent); break;
        case 2: AvCharSetComboState(agent, in.Small(8)); break;
        case 3: {
            const auto v0 = in.Agent();
            const auto v1 = in.Small(2100);
            AvCharQueueEffectGhost(agent, v0, v1);
            break;
        }
        case 4: AvCharQueueValueText(agent, in.Word()); break;
        case 5: {
            const auto v0 = in.Small(8);
            const auto v1 = in.Word();
            AvCharQueueKindText(agent, v0, v1);
            break;
        }
        case 6: AvCharSetGlow(agent, in.Small(16)); break;
        case 7: AvCharSetGuildNow(agent, (u16)in.Small(8)); break;
        case 8: {
            const auto v0 = in.Agent();
            const auto v1 = in.Small(8);
            AvCharQueueDefence(agent, v0, v1);
            break;
        }
        case 9: AvCharQueueAllegiance(agent, in.Small(9)); break;
        case 10: {
            const auto v0 = in.Word();
            const auto v1 = in.Word();
            AvCharQueueNumber(agent, v0, v1);
            break;
        }
        case 11: AvCharQueueKnockdown(agent, in.Float() * 4); break;
        case 12: AvCharShowEmblem(agent, in.Byte() & 1); break;
        case 13: {
            // As the cinematic scripts fade: a byte of hundredths and a word of milliseconds.
            const float alpha = (float)in.Byte() / 100.0f;
            const u32   low   = in.Byte();
            AvCharFadeTo(agent, alpha, low | in.Byte() << 8);
            break;
        }
        case 14: {
            const auto v0 = in.Agent();
            const auto v1 = in.Float();
            const auto v2 = in.Small(3440);
            const auto v3 = in.Small(4);
            AvCharQueueDamage(agent, v0, v1, v2, v3);
            break;
        }
        case 15: AvCharSetGuild(agent, (u16)in.Small(8)); break;
        case 16: AvCharQueueLevel(agent, (u8)in.Byte()); break;
        case 17: {
            const auto v0 = (u8)in.Small(12);
            const auto v1 = (u8)in.Small(12);
            AvCharSetProfessions(agent, v0, v1);
            break;
        }
        case 18: {
            const auto v0 = in.Agent();
            const auto v1 = in.Small(3);
            const auto v2 = in.Float();
            const auto v3 = in.Small(3440);
            const auto v4 = in.Small(4);
            AvCharQueueStatChange(agent, v0, v1, v2, v3, v4);
            break;
        }
        case 19: {
            const auto v0 = in.Small(3);
            const auto v1 = in.Float();
            const auto v2 = in.Float();
            AvCharSetStatServer(agent, v0, v1, v2);
            break;
        }
        case 20: {
            const auto v0 = in.Small(3);
            const auto v1 = in.Small(2000);
            AvCharSetStatMax(agent, v0, v1);
            break;
        }
        case 21: {
            const auto v0 = in.Small(3);
            const auto v1 = in.Float();
            AvCharSetStatDisplayRate(agent, v0, v1);
            break;
        }
        case 22: {
            const auto v0 = in.Small(3);
            const auto v1 = in.Float();
            AvCharUseEnergy(agent, v0, v1);
            break;
        }
        case 23: {
            const u32 status = in.Byte() & 1 ? in.Word() : (in.Byte() & 1 ? CHAR_STATUS_DEAD : 0);
            if (in.Byte() & 1)
                AvCharChangeStatus(agent, status);
            else
                AvCharSetStatusImmediate(agent, status);
            break;
        }
        case 24: AvCharSetTeamColor(agent, (u8)in.Byte()); break;
        case 25: AvCharSetPosture(agent, (u8)in.Byte()); break;
        case 26: {
            const auto v0 = in.Small(3);
            const auto v1 = in.Float();
            AvCharSetStatDisplay(agent, v0, v1);
            break;
        }
        case 27: AvCharSetLevel(agent, (u8)in.Byte()); break;
        case 28:
            if (in.Byte() & 1)
                AvCharSetCarried(agent, in.Small(8));
            else
                AvCharClearCarried(agent);
            break;
        case 29: {
            // Every character view the game makes has a composite; the bare ones do not transform.
            const bool      into = in.Byte() & 1;
            const CAvChar* view = static_cast<CAvChar*>(AvCharGetView(agent));
            if (view && !view->m_composite)
                break;
            if (into)
                AvCharTransform(agent, MONSTER);
            else
                AvCharEndTransform(agent);
            break;
        }
        case 30: AvCharRefreshDetail(agent); break;
        case 31: AvCharRefresh(agent); break;
    }
}

void ActionStep(Reader& in, u32 agent) {
    switch (in.Byte() % 28) {
        case 0: AvCharQueueStrike(agent); break;
        case 1: AvCharQueueFollowThrough(agent); break;
        case 2: AvCharQueueAttackStop(agent); break;
        case 3: {
            const auto v0 = in.Agent();
            const auto v1 = in.Byte() & 1;
            AvCharQueueAttack(agent, v0, v1);
            break;
        }
        case 4: {
            const auto v0 = in.Word();
            const auto v1 = in.Small(32);
            const auto v2 = in.Small(4);
            AvCharQueueEmote(agent, v0, v1, v2);
            break;
        }
        case 5: {
            const auto v0 = in.Small(4);
            const auto v1 = in.Small(4);
            AvCharQueueGesture(agent, v0, v1);
            break;
        }
        case 6: {
            const auto v0 = in.Word();
            const auto v1 = in.Small(20);
            AvCharQueueSequenceGhostA(agent, v0, v1);
            break;
        }
        case 7: {
            const auto v0 = in.Word();
            const auto v1 = in.Small(16);
            AvCharQueueSequenceGhostB(agent, v0, v1);
            break;
        }
        case 8: {
            const float      x = in.Float(), y = in.Float();
            const AgentPoint target = AgentPointMake(1000.0f + 100 * x, 1000.0f + 100 * y);
            const u32        key    = in.Small(4);
            const float      flight = in.Float() * 3;
            AvCharQueueProjectile(agent, key, flight, in.Small(2100), &target);
            break;
        }
        case 9: {
            const auto v0 = in.Small(4);
            const auto v1 = in.Word();
            AvCharQueueAwaitImpact(agent, v0, v1);
            break;
        }
        case 10: AvCharQueuePickUp(agent, in.Word()); break;
        case 11: AvCharQueueAddGeometry(agent); break;
        case 12: AvCharQueueSkillStrike(agent); break;
        case 13: AvCharQueueSkillFollowThrough(agent); break;
        case 14: AvCharQueueSkillInterrupt(agent); break;
        case 15: {
            const auto v0 = in.Agent();
            const auto v1 = in.Small(3440);
            AvCharQueueSkillAttack(agent, v0, v1);
            break;
        }
        case 16: AvCharQueueSkillEffect(agent); break;
        case 17: AvCharQueueSkillEnd(agent); break;
        case 18: AvCharQueueSkillDuration(agent, in.Float() * 3); break;
        case 19: {
            const auto v0 = in.Agent();
            const auto v1 = in.Small(3440);
            AvCharQueueSkillCast(agent, v0, v1);
            break;
        }
        case 20: {
            const auto v0 = in.Small(12);
            const auto v1 = in.Small(4);
            AvCharQueueEquip(agent, v0, v1);
            break;
        }
        case 21: AvCharQueueUnequipHand(agent, in.Small(3)); break;
        case 22: {
            const auto v0 = in.Float() * 2;
            const auto v1 = in.Float() * 2;
            AvCharSetAttackSpeed(agent, v0, v1);
            break;
        }
        case 23: AvCharMarkHeavyAttack(agent); break;
        case 24: {
            const auto v0 = in.Word();
            const auto v1 = in.Byte() & 1;
            const auto v2 = in.Small(4);
            AvCharPlayEmote(agent, v0, v1, v2);
            break;
        }
        case 25: AvCharEndEmote(agent); break;
        case 26: {
            const bool play = in.Byte() & 1;
            const u32  key  = in.Word();
            if (play)
                AvCharPlaySequence(agent, key, in.Byte() & 1);
            else
                AvCharSetSequenceWeight(agent, key, in.Float());
            break;
        }
        case 27: AvCharReequip(agent, in.Byte() & 1); break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool s_once = [] {
        SetUpOnce();
        return true;
    }();
    (void)s_once;
    AvStartup();
    const Vec3 eye{1200, 600, -800}, target{1200, 1000, 0};
    AvSetCamera(&eye, &target);

    Reader           in{{data, size}};
    TArray<HGrModel> models;
    for (u32 steps = 0; in.More() && steps < 512; ++steps) {
        switch (in.Byte() % 18) {
            case 0:
            case 1: {
                const u32 id = 1 + in.Byte() % AGENTS;
                AddAgent(id);
                if (ManagerFindAgent(id))
                    break;
                const u32 kind = in.Byte();
                if (kind & 1)
                    AvCreateChar(id, MONSTER);
                else
                    ManagerAddAgent(new BareChar(id, in.Small(8), (kind & 2) != 0));
                break;
            }
            case 2: {
                const u32 id = 1 + in.Byte() % AGENTS;
                if (CAvAgent* view = ManagerFindAgent(id); view && view->m_type == AV_TYPE_ITEM)
                    AvRemoveItem(id);
                else if (view && view->m_type == AV_TYPE_GADGET)
                    AvDestroyGadget(id);
                else
                    AvDestroyChar(id);
                if (in.Byte() & 1)
                    RemoveAgent(id);
                break;
            }
            case 3:
            case 4:
            case 5:
            case 6: ViewStep(in, in.Agent()); break;
            case 7:
            case 8:
            case 9: ActionStep(in, in.Agent()); break;
            case 10: {
                const float      x = in.Float(), y = in.Float();
                const AgentPoint point  = AgentPointMake(1000.0f + 100 * x, 1000.0f + 100 * y);
                const u32        effect = in.Small(2100), value = in.Word(), seconds = in.Small(300);
                AvCharQueuePlacedGhost(&point, effect, value, seconds, in.Byte());
                break;
            }
            case 11: {
                const u32 id = 1 + in.Byte() % AGENTS;
                AddAgent(id);
                AvCreateItem(id, in.Small(8));
                break;
            }
            case 12:
                switch (in.Byte() % 3) {
                    case 0: {
                        const auto v0 = in.Agent();
                        const auto v1 = in.Agent();
                        AvDropItem(v0, v1);
                        break;
                    }
                    case 1: {
                        const auto v0 = in.Agent();
                        const auto v1 = in.Agent();
                        AvPickUpItem(v0, v1);
                        break;
                    }
                    case 2: {
                        const auto v0 = in.Agent();
                        const auto v1 = in.Agent();
                        AvSetItemOwner(v0, v1);
                        break;
                    }
                }
                break;
            case 13:
                if (in.Byte() & 1)
                    AvSetFocusAgent(in.Agent());
                else
                    ChCliAv().selectSetTarget(in.Agent());
                break;
            case 16: {
                const u32 id = 1 + in.Byte() % AGENTS;
                AddAgent(id, AGENT_DEF_GADGET, in.Small(4));  // kinds 0-2 defined, 3 not
                break;
            }
            case 17: {
                const u32 op = in.Byte() % 9, id = in.Agent();
                switch (op) {
                    case 0: AvGadgetActivate(id, in.Word()); break;
                    case 1: AvGadgetIdle(id, in.Word()); break;
                    case 2: {
                        const float      x = in.Float(), y = in.Float();
                        const AgentPoint aim    = AgentPointMake(1000.0f + 100 * x, 1000.0f + 100 * y);
                        const float      flight = in.Float() * 3;
                        const u32        effect = in.Small(2100);
                        AvGadgetQueueProjectile(id, &aim, flight, effect, in.Small(4));
                        break;
                    }
                    case 3: {
                        const u32 key = in.Small(4);
                        AvGadgetQueueImpact(id, key, in.Word());
                        break;
                    }
                    case 4: AvGadgetLaunch(id); break;
                    case 5: AvGadgetSetColor(id, in.Small(10)); break;
                    case 6: AvGadgetApplyTeamColor(id, in.Small(8)); break;
                    case 7: AvGadgetSetUnselectable(id, in.Byte() & 1); break;
                    case 8: AvDestroyGadget(id); break;
                }
                break;
            }
            case 14:
            case 15: {
                const float elapsed = (float)(1 + in.Byte() % 40) / 60.0f;
                AvUpdate(elapsed);
                models.Clear();
                u32 start = 0, count = 0;
                AvRender(elapsed, &models, &start, &count);
                break;
            }
        }
    }
    // Whatever waits runs out.
    for (u32 i = 0; i < 30; ++i) {
        AvUpdate(0.5f);
        models.Clear();
        u32 start = 0, count = 0;
        AvRender(0.5f, &models, &start, &count);
    }
    models.Free();
    AvShutdown();
    AgentClearAll(true);
    // The device's queued commands go to the recorder, which keeps every one it is given.
    GrDeviceFlush(B().device);
    GrRecordClearBlocks();
    return 0;
}
