// What the agent views ask of a model beyond placing and drawing it: the shader vectors (a beam's
// ends, the team colour), the definition's flag word, its link scale, keyed options and the time a
// fade still needs.
#include "Engine/Model/MdlInstance.h"
#include "Engine/Model/Model.h"

#include "Base/Os/Err.h"

#include <algorithm>
#include <cstring>

namespace {
float (*s_fadeTimeForTest)(HModel model, u32 which) = nullptr;
}

void ModelSetVector(HModel model, u32 index, const float vector[4]) {
    ASSERT_MSG(index < 4, "index < 4");
    std::memcpy(MdlFromHandle(model)->m_values[index], vector, 4 * sizeof(float));
}

void ModelGetVector(HModel model, u32 index, float vector[4]) {
    ASSERT_MSG(index < 4, "index < 4");
    std::memcpy(vector, MdlFromHandle(model)->m_values[index], 4 * sizeof(float));
}

u32 ModelGetDefinitionFlags(HModel model) {
    return MdlFromHandle(model)->m_skel->fileFlags;
}

float ModelGetLinkScale(HModel model) {
    (void)MdlFromHandle(model);  // a valid handle all the same
    return 1.0f;
}

void ModelSetOption(HModel model, u32 key, u32 value) {
    auto& options = MdlFromHandle(model)->m_options;
    auto  it = std::lower_bound(options.begin(), options.end(), key, [](const auto& e, u32 k) { return e.first < k; });
    if (it != options.end() && it->first == key)
        it->second = value;
    else
        options.insert(it, {key, value});
}

u32 ModelGetOptionForTest(HModel model, u32 key) {
    for (const auto& [k, v] : MdlFromHandle(model)->m_options)
        if (k == key)
            return v;
    return 0;
}

// Stand-in until the model fades (the model effect objects' issue): no model needs time to fade.
float ModelGetFadeTime(HModel model, u32 which) {
    if (s_fadeTimeForTest)
        return s_fadeTimeForTest(model, which);
    return 0.0f;
}

void ModelSetFadeTimeForTest(float (*proc)(HModel model, u32 which)) {
    s_fadeTimeForTest = proc;
}
