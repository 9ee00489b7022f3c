// The cinematic client's tests: the mission tests' game connection, frame system and log, with a
// test frame that answers the game camera's reading (UI_MSG_GET_CAMERA_VIEW) and records the
// cinematic broadcasts, and characters as recorded views (position, height, validity) behind the
// agent view's table, whose calls are recorded too.
#pragma once

#include "Cinematic/Cli/CiCliScript.h"
#include "Cinematic/Cli/CinematicCli.h"
#include "Cinematic/Cli/CinematicCliProcs.h"

#include "Support/MissionTestKit.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace cinetest {

struct Character {
    Vec3  position;
    float height;
    bool  valid;
};

// What the agent view was asked, as "name agent" lines.
inline std::vector<std::string>& AvCalls() {
    static std::vector<std::string> s_calls;
    return s_calls;
}
inline std::map<u32, Character>& Characters() {
    static std::map<u32, Character> s_characters;
    return s_characters;
}

inline const CinematicCliAgentViewProcs& RecordingAv() {
    static const CinematicCliAgentViewProcs s_procs = {
        [] { AvCalls().push_back("begin"); },
        [] { AvCalls().push_back("end"); },
        [](u32 agent) -> u32 {
            const auto found = Characters().find(agent);
            return found != Characters().end() && found->second.valid ? 1 : 0;
        },
        [](Vec3* out, u32 agent) {
            const auto found = Characters().find(agent);
            *out             = found != Characters().end() ? found->second.position : Vec3{0, 0, 0};
            return out;
        },
        [](u32 agent) -> float {
            const auto found = Characters().find(agent);
            return found != Characters().end() ? found->second.height : 0.0f;
        },
        [](u32 agent, HSound) { AvCalls().push_back("lipsync " + std::to_string(agent)); },
        [](u32 agent) { AvCalls().push_back("stoplipsync " + std::to_string(agent)); },
        [](u32 agent, float alpha, u32 ms) {
            AvCalls().push_back("fade " + std::to_string(agent) + " " + std::to_string(alpha) + " " + std::to_string(ms));
        },
        nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    };
    return s_procs;
}

class CinematicTest : public missiontest::MissionTest {
protected:
    void SetUp() override {
        MissionTest::SetUp();
        AvCalls().clear();
        Characters().clear();
        CinematicCliSetAgentViewProcs(&RecordingAv());
        m_rec = std::make_unique<uimsg::UiMsgRecorder>(std::initializer_list<std::pair<u32, u32>>{
            {UI_MSG_GET_CAMERA_VIEW, 0}, {UI_MSG_CINEMATIC_SKIP_COUNT, 2}, {UI_MSG_CINEMATIC_START, 0},
            {UI_MSG_CINEMATIC_END, 0}, {UI_MSG_CINEMATIC_SKIP_DISABLE, 0}});
        m_rec->onBroadcast = [this](u32 msgId, void* p1) {
            if (msgId != UI_MSG_GET_CAMERA_VIEW || !m_answerCamera)
                return;
            void** view        = (void**)p1;
            *(Vec3*)view[0]    = m_eye;
            *(Vec3*)view[1]    = m_target;
            *(float*)view[2]   = 1.0f;
        };
    }
    void TearDown() override {
        m_rec.reset();
        CinematicCliSetAgentViewProcs(nullptr);
        MissionTest::TearDown();
    }

    // The game view answers the camera reading with this eye and look-at point.
    void SetGameCamera(Vec3 eye, Vec3 target) {
        m_answerCamera = true;
        m_eye          = eye;
        m_target       = target;
    }
    // A position token the scripts made by Script() hold (statement 8, whole coordinates).
    void SetLookAtToken(u32 key, Vec3 position) { m_positions[key] = position; }
    // A character token the scripts made by Script() hold, and its view.
    void SetCharacter(u32 key, u32 agent, Vec3 position, float height) {
        m_tokens[key]       = agent;
        Characters()[agent] = {position, height, true};
    }
    static void MoveCharacter(u32 agent, Vec3 position) { Characters()[agent].position = position; }
    static void SetValid(u32 agent, bool valid) { Characters()[agent].valid = valid; }

    // Script bytes (without group numbers) holding the position tokens set so far.
    std::vector<u8> PositionBytes() const {
        std::vector<u8> bytes = {0};
        for (const auto& [key, p] : m_positions) {
            bytes.push_back(8);
            bytes.push_back((u8)key);
            for (float c : {p.x, p.y, p.z})
                msgtest::PutLe(bytes, (u32)(i32)c, 4);
        }
        return bytes;
    }
    void AddTokens(CiCliScript* script) const {
        for (const auto& [key, agent] : m_tokens)
            script->AddToken(key, agent, u"Actor");
    }

    std::vector<u32> Broadcasts() {
        std::vector<u32> ids;
        for (const auto& b : m_rec->all) {
            if (b.msgId == UI_MSG_CINEMATIC_START)
                m_startFlag = (u32)(uintptr_t)b.p1;
            if (b.msgId != UI_MSG_GET_CAMERA_VIEW)
                ids.push_back(b.msgId);
        }
        m_rec->Clear();
        return ids;
    }

    std::unique_ptr<uimsg::UiMsgRecorder> m_rec;
    bool                                  m_answerCamera = false;
    u32                                   m_startFlag    = ~0u;  // the last start's flag Broadcasts saw
    Vec3                                  m_eye{}, m_target{};
    std::map<u32, Vec3>                   m_positions;
    std::map<u32, u32>                    m_tokens;
};

}  // namespace cinetest
