// Ground cover: the packing of the ground-cover textures into one atlas.
#include "Engine/Map/Zones/Zones.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Math.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <vector>

namespace {

constexpr u32 ATLAS_LEVELS = 17;  // 8 x 8 up to 2048 x 2048

// The level of a texture size: log2(w h) - 6; sizes outside 8 <= h <= w <= 512, w <= 2h count
// as 8 x 8.
u32 SizeLevel(u32 w, u32 h) {
    if (!(h >= 8 && h <= w && w <= 512 && w <= 2 * h) || !std::has_single_bit(w) || !std::has_single_bit(h))
        return 0;
    return (u32)std::countr_zero(w * h) - 6;
}

}  // namespace

void ZnAtlasLevelSize(u32 level, u32 size[2]) {
    ASSERT(level < ATLAS_LEVELS);
    size[0] = 8u << ((level + 1) / 2);
    size[1] = 8u << (level / 2);
}

bool ZnClusterPack(u32 count, const u32 (*sizes)[2], u32 atlas[2], u32 (*positions)[2]) {
    atlas[0] = atlas[1] = 0;
    if (!count)
        return true;
    u32              c[ATLAS_LEVELS]     = {};
    u32              carry[ATLAS_LEVELS] = {};
    std::vector<u32> keys(count);
    for (u32 i = 0; i < count; ++i) {
        const u32 level = SizeLevel(sizes[i][0], sizes[i][1]);
        keys[i]         = level << 16 | i;
        ++c[level];
    }
    carry[0] = c[0];
    for (u32 l = 1; l < ATLAS_LEVELS; ++l)
        carry[l] = c[l] + (carry[l - 1] + 1) / 2;
    if (carry[ATLAS_LEVELS - 1] >= 2) {
        LogMsg(LOG_ERROR, "Maximum groundcover texture budget exceeded");
        for (u32 i = 0; i < count; ++i)
            positions[i][0] = positions[i][1] = 0;
        ZnAtlasLevelSize(ATLAS_LEVELS - 1, atlas);
        return false;
    }
    u32 top = ATLAS_LEVELS - 1;
    while (top > 1 && carry[top - 1] == 1)
        --top;

    // Nodes level by level from the top down; each takes the next two of the level below.
    struct Node {
        u32 level;
        i32 child[2] = {-1, -1};
        i32 texture  = -1;
    };
    std::vector<Node> nodes;
    std::vector<u32>  first(ATLAS_LEVELS + 1, 0);  // the first node of each level
    for (u32 l = top + 1; l-- > 0;) {
        first[l] = (u32)nodes.size();
        for (u32 k = 0; k < carry[l]; ++k)
            nodes.push_back(Node{l});
    }
    for (u32 l = top; l >= 1; --l) {
        u32 next = first[l - 1];
        const u32 end = first[l - 1] + carry[l - 1];
        for (u32 k = 0; k < carry[l]; ++k)
            for (u32 s = 0; s < 2 && next < end; ++s)
                nodes[first[l] + k].child[s] = (i32)next++;
    }
    std::sort(keys.begin(), keys.end(), [](u32 a, u32 b) { return a > b; });
    u32 taken = 0;
    for (Node& node : nodes)
        if (node.child[0] < 0) {
            ASSERT(taken < count);
            node.texture = (i32)(keys[taken++] & 0xFFFF);
        }
    ASSERT(taken == count);

    // Positions depth first from the root at (0, 0).
    std::vector<std::pair<i32, std::pair<u32, u32>>> stack{{0, {0u, 0u}}};
    while (!stack.empty()) {
        const auto [index, at] = stack.back();
        stack.pop_back();
        const Node& node = nodes[(u32)index];
        if (node.texture >= 0) {
            positions[node.texture][0] = at.first;
            positions[node.texture][1] = at.second;
            continue;
        }
        u32 size[2];
        ZnAtlasLevelSize(node.level, size);
        if (node.child[1] >= 0)
            stack.push_back({node.child[1], node.level % 2 ? std::pair{at.first + size[0] / 2, at.second}
                                                           : std::pair{at.first, at.second + size[1] / 2}});
        stack.push_back({node.child[0], at});
    }
    ZnAtlasLevelSize(top, atlas);
    return true;
}

void ZnClusterFadeRange(u32 detail, f32* nearDistance, f32* farDistance) {
    const i32 reach = (i32)detail * (detail < 2 ? 1920 : 3840) / 96 + 3;
    *farDistance    = (f32)reach * 96.0f;
    *nearDistance   = *farDistance - 768.0f;
}

u32 ZnClusterOpacity(const Zones* zones, f32 x, f32 y) {
    f32 nearDistance, farDistance;
    ZnClusterFadeRange(zones->map.detail, &nearDistance, &farDistance);
    const f32 dx = zones->map.camera.x - x;
    const f32 dy = zones->map.camera.y - y;
    const f32 q  = dx * dx + dy * dy;
    if (q > farDistance * farDistance)
        return 0;
    f32 o = 1.0f;
    if (q > nearDistance * nearDistance) {
        f32 root = q;
        MathSqrt(&root);
        o = std::max(1.0f - (root - nearDistance) / (farDistance - nearDistance), 0.0f);
    }
    return (u32)std::lround(o * 255.0f);
}
