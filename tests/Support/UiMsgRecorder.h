// A frame subscribed to chosen UI message ids that records every broadcast of them: the id, the
// payload's first words (as many as the test asks for each id) and the two parameters. A hook
// may answer a broadcast while it runs (the game view's result word of a map load, say). Needs
// a running frame system on the active context; one recorder at a time per id.
#pragma once

#include "Engine/Frame/FrameApi.h"
#include "Engine/Frame/FrameRecords.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <utility>
#include <vector>

namespace uimsg {

struct Broadcast {
    u32              msgId;
    std::vector<u32> words;
    void*            p1;
    void*            p2;
};

class UiMsgRecorder {
public:
    // Each pair: a UI message id and how many 32-bit payload words of p1 to copy (0: none).
    explicit UiMsgRecorder(std::initializer_list<std::pair<u32, u32>> ids) : m_ids(ids) {
        m_frame = FrameCreate(0, 0, 0, Proc, nullptr, nullptr);
        Registry().push_back({m_frame, this});
        for (const auto& id : m_ids)
            FrameRegisterMessage(m_frame, id.first);
    }
    ~UiMsgRecorder() {
        auto& registry = Registry();
        registry.erase(std::remove_if(registry.begin(), registry.end(), [this](const auto& e) { return e.second == this; }),
                       registry.end());
        FrameDestroy(m_frame);
    }
    UiMsgRecorder(const UiMsgRecorder&) = delete;
    UiMsgRecorder& operator=(const UiMsgRecorder&) = delete;

    // The recorded broadcasts of one id, oldest first.
    std::vector<Broadcast> Of(u32 msgId) const {
        std::vector<Broadcast> out;
        for (const Broadcast& b : all)
            if (b.msgId == msgId)
                out.push_back(b);
        return out;
    }
    u32 Count(u32 msgId) const { return (u32)Of(msgId).size(); }
    void Clear() { all.clear(); }

    std::vector<Broadcast>                       all;
    std::function<void(u32 msgId, void* p1)>     onBroadcast;  // runs inside the broadcast

private:
    static std::vector<std::pair<FrameId, UiMsgRecorder*>>& Registry() {
        static std::vector<std::pair<FrameId, UiMsgRecorder*>> s_registry;
        return s_registry;
    }
    static u32 Proc(const FrameMsgHdr* hdr, void* p1, void* p2) {
        for (const auto& entry : Registry()) {
            if (entry.first != hdr->frameId)
                continue;
            UiMsgRecorder* self = entry.second;
            for (const auto& id : self->m_ids) {
                if (id.first != hdr->msgId)
                    continue;
                Broadcast b = {hdr->msgId, std::vector<u32>(id.second), p1, p2};
                if (p1 && id.second)
                    memcpy(b.words.data(), p1, 4 * id.second);
                self->all.push_back(std::move(b));
                if (self->onBroadcast)
                    self->onBroadcast(hdr->msgId, p1);
                return 1;
            }
        }
        return 0;
    }

    std::vector<std::pair<u32, u32>> m_ids;
    FrameId                          m_frame = 0;
};

}  // namespace uimsg
