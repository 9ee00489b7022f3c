// The splitter against an evaluator written from the operation table alone: the colour of a layer
// list applied layer by layer onto the frame must equal the colour its passes give, each pass run
// stage by stage through the stage combiners and joined to the frame by its frame blend.
#include "Engine/Gr/Shader/GrShaderStage.h"

#include "Support/StageEvaluator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace {

using namespace stage_eval;

TEST(GrStageSplitterEval, PassesGiveTheColourOfTheLayersAppliedOneByOne) {
    std::mt19937 rng(20261214);
    u32          failures = 0;
    for (int trial = 0; trial < 10000 && failures < 5; ++trial) {
        const LayerList  list  = RandomLayerList(rng);
        const Scene&     s     = list.scene;
        const u32        n     = (u32)list.op.size();
        const Rgba       want  = Reference(list.op, list.flags, s);
        const u32        limit = 3 + (u32)(trial % 6);
        std::vector<s32> arrays(n, 0), transforms(n, -1);
        std::vector<u32> counts(4 * n + 2, 0);
        Rgba             frame = s.frame;
        bool             last  = false;
        u32              pass  = 0;
        for (; !last && pass < counts.size(); ++pass) {
            std::vector<DdiShaderStage> rec(limit);
            counts[pass] = limit;
            GrStageLayerPass(n, list.op.data(), list.flags.data(), arrays.data(), transforms.data(), pass,
                             counts.data(), rec.data(), &last);
            frame = FrameBlend(rec[counts[pass] - 1].colorOp, RunPass(rec.data(), counts[pass], s), frame);
        }
        const double err = std::max({std::fabs(frame.r - want.r), std::fabs(frame.g - want.g),
                                     std::fabs(frame.b - want.b)});
        if (!last || err > 2.0 / 255) {
            ++failures;
            ADD_FAILURE() << "trial " << trial << " limit " << limit << " layers" << list.Describe() << ": passes "
                          << pass << ", error " << err * 255 << "/255";
        }
    }
}

}  // namespace
