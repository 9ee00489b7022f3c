// Device state of the Direct3D 9 layer: the documented defaults, the ranges of samplers, stages,
// transforms, lights and clip planes, and state blocks that record, capture and apply.
#include "D3d9LayerKit.h"

namespace {

// The start value is one that no caller expects, so a query that fails or writes nothing also
// shows up in the caller's comparison. The check inside is an EXPECT because gtest's ASSERT macros
// return without a value and do not compile in a function that returns u32.
u32 StateRender(IDirect3DDevice9* device, u32 state) {
    u32 value = 0xDEADBEEF;
    EXPECT_EQ(device->GetRenderState(state, &value), D3D_OK);
    return value;
}

}  // namespace

using D3d9StateTest = D3d9LayerTest;

// The same checks run on the fresh device and again after a Reset. In between, the test changes
// four of the checked values (cull mode, stage 1's colour operation, sampler 3's U addressing,
// world matrix 7), so the second pass fails if Reset leaves one of them alone.
TEST_F(D3d9StateTest, DevicesStartWithTheDocumentedDefaultsAndResetPutsThemBack) {
    // An ASSERT that fails in here leaves only the lambda, so the test body goes on to the next
    // step. The `when` text tells the two passes apart in the output.
    const auto check = [this](const char* when) {
        EXPECT_EQ(StateRender(m_device, D3DRS_ZENABLE), D3DZB_TRUE) << when << ": an automatic depth buffer";
        EXPECT_EQ(StateRender(m_device, D3DRS_CULLMODE), D3DCULL_CCW) << when;
        EXPECT_EQ(StateRender(m_device, D3DRS_ZFUNC), D3DCMP_LESSEQUAL) << when;
        EXPECT_EQ(StateRender(m_device, D3DRS_SRCBLEND), D3DBLEND_ONE) << when;
        EXPECT_EQ(StateRender(m_device, D3DRS_COLORWRITEENABLE), 0xFu) << when;
        // Render states travel as 32-bit words, so a float state is compared by its bit pattern
        // and not converted.
        EXPECT_EQ(StateRender(m_device, D3DRS_FOGEND), 0x3F800000u) << when << ": 1.0f";
        u32 value = 0;
        for (u32 stage = 0; stage < D3DTSS_STAGES; ++stage) {
            ASSERT_EQ(m_device->GetTextureStageState(stage, D3DTSS_COLOROP, &value), D3D_OK);
            // Stage 0 starts with modulate and the later ones start disabled. The coordinate index
            // defaults to the stage's own number, so it differs from stage to stage.
            EXPECT_EQ(value, stage ? D3DTOP_DISABLE : D3DTOP_MODULATE) << when << " stage " << stage;
            ASSERT_EQ(m_device->GetTextureStageState(stage, D3DTSS_TEXCOORDINDEX, &value), D3D_OK);
            EXPECT_EQ(value, stage) << when;
        }
        ASSERT_EQ(m_device->GetSamplerState(3, D3DSAMP_ADDRESSU, &value), D3D_OK);
        EXPECT_EQ(value, D3DTADDRESS_WRAP) << when;
        ASSERT_EQ(m_device->GetSamplerState(3, D3DSAMP_MAXANISOTROPY, &value), D3D_OK);
        EXPECT_EQ(value, 1u) << when;
        // Two elements are enough here: 1 on the diagonal rules out the 2.0f set before the Reset,
        // and 0 beside it rules out a matrix filled with one value.
        D3DMATRIX matrix;
        ASSERT_EQ(m_device->GetTransform(D3DTS_WORLDMATRIX(7), &matrix), D3D_OK);
        EXPECT_EQ(matrix.m[2][2], 1.0f) << when;
        EXPECT_EQ(matrix.m[2][3], 0.0f) << when;
    };
    check("made");
    ASSERT_EQ(m_device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE), D3D_OK);
    ASSERT_EQ(m_device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_ADD), D3D_OK);
    ASSERT_EQ(m_device->SetSamplerState(3, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP), D3D_OK);
    // All other elements stay zero. The matrix only has to differ from identity at [2][2], the
    // element that the check reads.
    D3DMATRIX scale{};
    scale.m[2][2] = 2.0f;
    ASSERT_EQ(m_device->SetTransform(D3DTS_WORLDMATRIX(7), &scale), D3D_OK);
    D3DPRESENT_PARAMETERS parameters = Parameters();
    ASSERT_EQ(m_device->Reset(&parameters), D3D_OK);
    check("reset");
}

// The calls run while the table is being built, from the top row down, and the loop afterwards
// only compares stored results. States set by accepted rows are therefore already on the device
// when the code below reads them back. Most limits come as a pair, the last value taken and the
// first one refused, such as samplers 15 and 16.
TEST_F(D3d9StateTest, StatesOutsideTheirRangesAreRefused) {
    const D3DMATRIX identity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    const float     plane[4] = {0, 1, 0, -2};
    struct Row {
        const char* name;
        HRESULT     result, expected;
    } rows[] = {
        {"sampler 15", m_device->SetSamplerState(15, D3DSAMP_MINFILTER, D3DTEXF_LINEAR), D3D_OK},
        {"sampler 16", m_device->SetSamplerState(16, D3DSAMP_MINFILTER, D3DTEXF_LINEAR), D3DERR_INVALIDCALL},
        {"vertex sampler 3", m_device->SetSamplerState(D3DVERTEXTEXTURESAMPLER3, D3DSAMP_MINFILTER, 1), D3D_OK},
        {"sampler state 14", m_device->SetSamplerState(0, D3DSAMP_COUNT, 1), D3DERR_INVALIDCALL},
        {"sampler state 0", m_device->SetSamplerState(0, 0, 1), D3DERR_INVALIDCALL},
        {"stage 7", m_device->SetTextureStageState(7, D3DTSS_CONSTANT, 5), D3D_OK},
        {"stage 8", m_device->SetTextureStageState(8, D3DTSS_COLOROP, 1), D3DERR_INVALIDCALL},
        {"stage state 33", m_device->SetTextureStageState(0, D3DTSS_COUNT, 1), D3DERR_INVALIDCALL},
        {"render state 210", m_device->SetRenderState(D3DRS_COUNT, 1), D3DERR_INVALIDCALL},
        {"world matrix 255", m_device->SetTransform(D3DTS_WORLDMATRIX(255), &identity), D3D_OK},
        {"world matrix 256", m_device->SetTransform(D3DTS_WORLDMATRIX(256), &identity), D3DERR_INVALIDCALL},
        {"transform state 4", m_device->SetTransform(4, &identity), D3DERR_INVALIDCALL},
        {"texture 7 transform", m_device->SetTransform(D3DTS_TEXTURE7, &identity), D3D_OK},
        {"null matrix", m_device->SetTransform(D3DTS_VIEW, nullptr), D3DERR_INVALIDCALL},
        {"clip plane 5 of 6", m_device->SetClipPlane(5, plane), D3D_OK},
        {"clip plane 6 of 6", m_device->SetClipPlane(6, plane), D3DERR_INVALIDCALL},
        {"texture on sampler 16", m_device->SetTexture(16, nullptr), D3DERR_INVALIDCALL},
        {"texture on the displacement sampler", m_device->SetTexture(D3DDMAPSAMPLER, nullptr), D3D_OK},
    };
    for (const Row& row : rows)
        EXPECT_EQ(row.result, row.expected) << row.name;
    // Plane 5 is read back after the call for plane 6 was refused, so this also shows that the
    // refused call did not disturb its neighbour.
    float back[4] = {};
    ASSERT_EQ(m_device->GetClipPlane(5, back), D3D_OK);
    EXPECT_EQ(back[3], -2.0f);
    // The log spells arguments as values: sampler state 6 is D3DSAMP_MINFILTER and 0x2 is
    // D3DTEXF_LINEAR. A change to the log's number format breaks these two lines.
    EXPECT_TRUE(Logged("SetClipPlane(5, [0 1 0 -2])"));
    EXPECT_TRUE(Logged("SetSamplerState(15, 6, 0x2)"));

    // A pure device keeps no state to read back.
    Install(D3d9DefaultAdapter(), D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_PUREDEVICE);
    // Both queries below name states that are in range, so it is the pure-device flag that turns
    // them away.
    u32 value = 0;
    EXPECT_EQ(m_device->GetSamplerState(0, D3DSAMP_MINFILTER, &value), D3DERR_INVALIDCALL);
    D3DMATRIX matrix;
    EXPECT_EQ(m_device->GetTransform(D3DTS_VIEW, &matrix), D3DERR_INVALIDCALL);
}

// Each refused row changes the valid spot light just enough to break one rule. The second half
// counts enabled lights, and its numbers depend on which indices were switched on before.
TEST_F(D3d9StateTest, LightsKeepTheDocumentedRulesAndTheActiveCount) {
    D3DLIGHT9 good{};
    good.Type      = D3DLIGHT_SPOT;
    good.Diffuse   = {1, 0.5f, 0.25f, 1};
    good.Direction = {0, -1, 0};
    good.Range     = 100;
    good.Theta     = 0.5f;
    good.Phi       = 1.0f;
    // The row keeps its light by value, because each variant is a changed copy of `good` returned
    // by a lambda called on the spot. Range 2e19 squares to 4e38, beyond the largest float of
    // about 3.4e38. The phi row also sets theta to 0, so that only the limit of pi is broken.
    struct Row {
        const char* name;
        D3DLIGHT9   light;
        HRESULT     expected;
    } rows[] = {
        {"spot", good, D3D_OK},
        {"unknown type", [&] { D3DLIGHT9 l = good; l.Type = 4; return l; }(), D3DERR_INVALIDCALL},
        {"negative range", [&] { D3DLIGHT9 l = good; l.Range = -1; return l; }(), D3DERR_INVALIDCALL},
        {"range above the float's root", [&] { D3DLIGHT9 l = good; l.Range = 2e19f; return l; }(), D3DERR_INVALIDCALL},
        {"negative attenuation", [&] { D3DLIGHT9 l = good; l.Attenuation1 = -0.5f; return l; }(), D3DERR_INVALIDCALL},
        {"theta above phi", [&] { D3DLIGHT9 l = good; l.Theta = 1.5f; return l; }(), D3DERR_INVALIDCALL},
        {"phi above pi", [&] { D3DLIGHT9 l = good; l.Theta = 0; l.Phi = 3.5f; return l; }(), D3DERR_INVALIDCALL},
        {"directional without a direction",
         [&] { D3DLIGHT9 l = good; l.Type = D3DLIGHT_DIRECTIONAL; l.Direction = {0, 0, 0}; return l; }(),
         D3DERR_INVALIDCALL},
        {"point without a direction", [&] { D3DLIGHT9 l = good; l.Type = D3DLIGHT_POINT; l.Direction = {0, 0, 0}; return l; }(),
         D3D_OK},
    };
    // Every row goes to index 0. Setting a light does not enable it, so light 0 takes none of the
    // eight places counted below.
    for (const Row& row : rows)
        EXPECT_EQ(m_device->SetLight(0, &row.light), row.expected) << row.name;

    // Enabling a light never set makes the default light: white, directional along +z.
    ASSERT_EQ(m_device->LightEnable(20, 1), D3D_OK);
    D3DLIGHT9 light{};
    ASSERT_EQ(m_device->GetLight(20, &light), D3D_OK);
    EXPECT_EQ(light.Type, D3DLIGHT_DIRECTIONAL);
    EXPECT_EQ(light.Diffuse.g, 1.0f);
    EXPECT_EQ(light.Direction.z, 1.0f);
    // Index 21 was neither set nor enabled. Asking for a light does not make one, unlike enabling
    // it.
    D3DLIGHT9 none;
    EXPECT_EQ(m_device->GetLight(21, &none), D3DERR_INVALIDCALL);

    // The adapter lights 8 at once: a ninth is refused, enabling one already on is not a ninth.
    for (u32 index = 1; index < 8; ++index)
        ASSERT_EQ(m_device->LightEnable(index, 1), D3D_OK) << index;
    // Light 20 and lights 1 to 7 are the eight that are on, so index 8 would be the ninth.
    EXPECT_EQ(m_device->LightEnable(8, 1), D3DERR_INVALIDCALL);
    EXPECT_EQ(m_device->LightEnable(7, 1), D3D_OK);
    // Switching light 7 off frees the place that light 8 then takes.
    EXPECT_EQ(m_device->LightEnable(7, 0), D3D_OK);
    EXPECT_EQ(m_device->LightEnable(8, 1), D3D_OK);
    u32 enabled = 0;
    // A light that was switched off still exists, so the query succeeds and answers 0. For a light
    // that was never made the same query fails, as the recording test shows.
    ASSERT_EQ(m_device->GetLightEnable(7, &enabled), D3D_OK);
    EXPECT_EQ(enabled, 0u);
}

// The order matters: record, check that the device is untouched, apply, then change the device and
// capture. Each phase relies on the values the one before it left behind.
TEST_F(D3d9StateTest, RecordedBlocksApplyWhatWasRecordedAndCaptureTheDevice) {
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(m_device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    const float constant[4] = {1, 2, 3, 4};

    // While recording nothing changes on the device.
    ASSERT_EQ(m_device->BeginStateBlock(), D3D_OK);
    // The refused second call must not end or restart the recording, since the states set below
    // still have to land in the block.
    EXPECT_EQ(m_device->BeginStateBlock(), D3DERR_INVALIDCALL) << "already recording";
    ASSERT_EQ(m_device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE), D3D_OK);
    ASSERT_EQ(m_device->SetTexture(2, texture), D3D_OK);
    ASSERT_EQ(m_device->SetVertexShaderConstantF(3, constant, 1), D3D_OK);
    ASSERT_EQ(m_device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2), D3D_OK);
    ASSERT_EQ(m_device->LightEnable(1, 1), D3D_OK);
    IDirect3DStateBlock9* block = nullptr;
    ASSERT_EQ(m_device->EndStateBlock(&block), D3D_OK);
    // The refused call gets the same pointer variable, and `block` must still name the recorded
    // block afterwards, because the rest of the test uses it.
    EXPECT_EQ(m_device->EndStateBlock(&block), D3DERR_INVALIDCALL) << "not recording";
    EXPECT_EQ(StateRender(m_device, D3DRS_CULLMODE), D3DCULL_CCW);
    IDirect3DBaseTexture9* bound = nullptr;
    ASSERT_EQ(m_device->GetTexture(2, &bound), D3D_OK);
    EXPECT_EQ(bound, nullptr);
    u32 enabled = 1;
    EXPECT_EQ(m_device->GetLightEnable(1, &enabled), D3DERR_INVALIDCALL) << "the light was not made";

    // The block holds its texture; Apply sets what it recorded.
    texture->Release();
    ASSERT_EQ(block->Apply(), D3D_OK);
    EXPECT_EQ(StateRender(m_device, D3DRS_CULLMODE), D3DCULL_NONE);
    ASSERT_EQ(m_device->GetTexture(2, &bound), D3D_OK);
    ASSERT_NE(bound, nullptr);
    // GetTexture adds a reference for the caller, so each texture it hands out is released again.
    bound->Release();
    float back[4] = {};
    ASSERT_EQ(m_device->GetVertexShaderConstantF(3, back, 1), D3D_OK);
    EXPECT_EQ(back[3], 4.0f);
    // Applying the recorded enable makes light 1, which the same query could not find before. Any
    // nonzero answer counts as on.
    ASSERT_EQ(m_device->GetLightEnable(1, &enabled), D3D_OK);
    EXPECT_NE(enabled, 0u);
    u32 op = 0;
    ASSERT_EQ(m_device->GetTextureStageState(0, D3DTSS_COLOROP, &op), D3D_OK);
    EXPECT_EQ(op, D3DTOP_SELECTARG2);

    // Capture takes the device's values of the block's states, and only those.
    ASSERT_EQ(m_device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW), D3D_OK);
    ASSERT_EQ(m_device->SetRenderState(D3DRS_ZFUNC, D3DCMP_GREATER), D3D_OK);
    ASSERT_EQ(block->Capture(), D3D_OK);
    ASSERT_EQ(m_device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW), D3D_OK);
    ASSERT_EQ(m_device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS), D3D_OK);
    ASSERT_EQ(m_device->SetTexture(2, nullptr), D3D_OK);
    ASSERT_EQ(block->Apply(), D3D_OK);
    EXPECT_EQ(StateRender(m_device, D3DRS_CULLMODE), D3DCULL_CW);
    EXPECT_EQ(StateRender(m_device, D3DRS_ZFUNC), D3DCMP_LESS) << "not in the block";
    ASSERT_EQ(m_device->GetTexture(2, &bound), D3D_OK);
    EXPECT_NE(bound, nullptr);
    bound->Release();
    ASSERT_EQ(m_device->SetTexture(2, nullptr), D3D_OK);
    block->Release();
    EXPECT_TRUE(Logged("BeginStateBlock()"));
}

// A block made by kind takes the device's values when it is created. Each round sets four first
// values, makes the block, sets four other values and applies: states the kind holds return to the
// first value, the others keep the second.
TEST_F(D3d9StateTest, MadeBlocksHoldTheirKindsStates) {
    // The kinds cut across the setters: of the two render states cull mode is vertex state and the
    // depth function pixel state, and of the two stage states the coordinate index is vertex state
    // and the colour operation pixel state.
    struct Row {
        u32  type;
        bool cull, zfunc, stageOp, texCoord;  // which of the four states the kind holds
    } rows[] = {
        {D3DSBT_ALL, true, true, true, true},
        {D3DSBT_VERTEXSTATE, true, false, false, true},
        {D3DSBT_PIXELSTATE, false, true, true, false},
    };
    for (const Row& row : rows) {
        // All four states are set anew at the top of each round, so the result of one kind does
        // not leak into the next.
        ASSERT_EQ(m_device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW), D3D_OK);
        ASSERT_EQ(m_device->SetRenderState(D3DRS_ZFUNC, D3DCMP_GREATER), D3D_OK);
        ASSERT_EQ(m_device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_ADD), D3D_OK);
        ASSERT_EQ(m_device->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 5), D3D_OK);
        IDirect3DStateBlock9* block = nullptr;
        ASSERT_EQ(m_device->CreateStateBlock(row.type, &block), D3D_OK);
        ASSERT_EQ(m_device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE), D3D_OK);
        ASSERT_EQ(m_device->SetRenderState(D3DRS_ZFUNC, D3DCMP_NEVER), D3D_OK);
        ASSERT_EQ(m_device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE), D3D_OK);
        ASSERT_EQ(m_device->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 1), D3D_OK);
        ASSERT_EQ(block->Apply(), D3D_OK);
        EXPECT_EQ(StateRender(m_device, D3DRS_CULLMODE), row.cull ? D3DCULL_CW : D3DCULL_NONE) << row.type;
        EXPECT_EQ(StateRender(m_device, D3DRS_ZFUNC), row.zfunc ? D3DCMP_GREATER : D3DCMP_NEVER) << row.type;
        u32 value = 0;
        ASSERT_EQ(m_device->GetTextureStageState(1, D3DTSS_COLOROP, &value), D3D_OK);
        EXPECT_EQ(value, row.stageOp ? D3DTOP_ADD : D3DTOP_DISABLE) << row.type;
        ASSERT_EQ(m_device->GetTextureStageState(1, D3DTSS_TEXCOORDINDEX, &value), D3D_OK);
        EXPECT_EQ(value, row.texCoord ? 5u : 1u) << row.type;
        block->Release();
    }
    IDirect3DStateBlock9* block = nullptr;
    // The kinds are numbered 1 to 3, so 0 and 4 are the values just outside on either side.
    EXPECT_EQ(m_device->CreateStateBlock(0, &block), D3DERR_INVALIDCALL);
    EXPECT_EQ(m_device->CreateStateBlock(4, &block), D3DERR_INVALIDCALL);
}
