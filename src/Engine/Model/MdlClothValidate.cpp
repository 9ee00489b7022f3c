/*
 * Finds cloth edges that no locked vertex holds, by reducing the triangles to unique undirected
 * edges and flooding that graph from the locked vertices. Each edge is numbered once and listed at
 * its end vertices, so the flood can step from a vertex to its neighbours. An edge still unmarked
 * afterwards fails the cloth.
 */
#include "Engine/Model/MdlClothValidate.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Log.h"

#include <unordered_map>
#include <utility>
#include <vector>

u32 ClothValidate(u32 vertexCount, u32 indexCount, const u16* indices, u32 lockCount) {
    ASSERT_MSG(indexCount && indices, "indexCount && index");
    ASSERT_MSG(indexCount % 3 == 0, "indexCount % 3 == 0");
    ASSERT_MSG(lockCount, "lockCount");

    std::vector<u8> used(vertexCount, 0);
    for (u32 i = 0; i < indexCount; ++i) {
        ASSERT(indices[i] < vertexCount);
        used[indices[i]] = 1;
    }
    for (u32 v = 0; v < lockCount && v < vertexCount; ++v)
        if (!used[v])
            return 0;
    // The loop above stops at vertexCount to stay inside used. A larger lockCount must fail here,
    // because the flood indexes vertexSeen with every start below lockCount.
    if (lockCount > vertexCount)
        return 0;

    // Unique sides in first-seen order; every vertex keeps the list of its edges.
    std::vector<std::pair<u16, u16>>     edges;
    std::unordered_map<u32, u32>         index;
    std::vector<std::vector<u32>>        byVertex(vertexCount);
    for (u32 t = 0; t < indexCount; t += 3)
        for (u32 k = 0; k < 3; ++k) {
            // Sorting the ends gives a shared side one key in either direction: 5-2 and 2-5 both
            // become (2 << 16) | 5 = 131077.
            u16 a = indices[t + k], b = indices[t + (k + 1) % 3];
            if (a > b)
                std::swap(a, b);
            const auto [it, fresh] = index.emplace((u32(a) << 16) | b, (u32)edges.size());
            if (!fresh)
                continue;
            byVertex[a].push_back(it->second);
            if (b != a)
                byVertex[b].push_back(it->second);
            edges.push_back({a, b});
        }

    std::vector<u8>  vertexSeen(vertexCount, 0), edgeSeen(edges.size(), 0);
    std::vector<u32> stack;
    for (u32 start = 0; start < lockCount; ++start) {
        stack.push_back(start);
        while (!stack.empty()) {
            const u32 v = stack.back();
            stack.pop_back();
            // A vertex reached over several edges can be stacked more than once; later copies are
            // dropped here.
            if (vertexSeen[v])
                continue;
            vertexSeen[v] = 1;
            for (u32 e : byVertex[v]) {
                if (edgeSeen[e])
                    continue;
                edgeSeen[e] = 1;
                stack.push_back(edges[e].first == v ? edges[e].second : edges[e].first);
            }
        }
    }
    for (u32 e = 0; e < edges.size(); ++e)
        if (!edgeSeen[e]) {
            LogMsg(LOG_ERROR, "Cloth edge (%u, %u) is not connected to a locked vertex.", edges[e].first, edges[e].second);
            return 0;
        }
    return 1;
}
