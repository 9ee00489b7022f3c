// Shaders of the Direct3D 9 layer: token streams written by an independent assembler (MojoShader)
// are taken up to their version's documented register files and instruction counts and refused
// one past them; versions above the device's, streams without an end, and constants beyond the
// device's registers are refused.
#include "D3d9LayerKit.h"
#include "Support/ShaderAsm.h"

#include <string>

namespace {

// `head` then `count` copies of `line`.
std::string ShaderRepeat(const char* head, const char* line, u32 count, const char* tail = "") {
    // The tail follows the copies, so a row can add one instruction of another kind: 63 copies and
    // a closing mov make 64.
    std::string text = head;
    for (u32 i = 0; i < count; ++i)
        text += line;
    return text + tail;
}

}  // namespace

// Create uses whichever device is installed at the time of the call, so a test can install another
// adapter and ask again.
class D3d9ShaderTest : public D3d9LayerTest {
protected:
    // The device's answer to the assembled source (pixel shaders when it starts with "ps").
    HRESULT Create(const std::string& source) {
        std::string            error;
        const std::vector<u32> tokens = ShaderAssemble(source.c_str(), false, &error);
        EXPECT_FALSE(tokens.empty()) << "assembly failed: " << error << "\n" << source.substr(0, 200);
        // E_FAIL is neither of the answers the tests expect from Create, so a source that fails to
        // assemble cannot pass for a refusal by the device.
        if (tokens.empty())
            return E_FAIL;
        HRESULT result;
        // With position 0 as its limit, rfind looks only at the start of the text, which makes
        // this a prefix test.
        if (source.rfind("ps", 0) == 0) {
            IDirect3DPixelShader9* shader = nullptr;
            result                        = m_device->CreatePixelShader(tokens.data(), &shader);
            // Only the answer matters, so a created shader is let go at once and does not count as
            // a live object in TearDown.
            if (shader)
                shader->Release();
        } else {
            IDirect3DVertexShader9* shader = nullptr;
            result                         = m_device->CreateVertexShader(tokens.data(), &shader);
            if (shader)
                shader->Release();
        }
        return result;
    }
};

// Most limits are tried from both sides, at the last accepted value and one past it. Registers
// count from zero, so 256 constants end at c255, and 32 end at c31.
TEST_F(D3d9ShaderTest, VersionLimitsHoldUpToTheDocumentedCountsAndNoFurther) {
    // Slots are weighted sums. 32 m4x4 at 4 slots fill 128, and one more mov is refused. 12 exp at
    // 10 slots make 120, so 8 movs still fit and 9 do not. 32 sincos at 8 slots fill 256, and the
    // closing mov is the 257th. Declarations take no slot, since 128 movs after a dcl are
    // accepted.
    struct Row {
        const char* name;
        // Pixel shaders count arithmetic and texture reads apart: in ps_2_0, 32 texld and a mov
        // pass. Eight co-issued pairs in ps_1_1 are 16 instructions but count as 8. In ps_1_4 the
        // phase token starts the texture count again, so 6 + 6 reads pass while 7 in one phase do
        // not.
        std::string source;
        HRESULT     expected;
    } rows[] = {
        {"vs_1_1 128 slots", ShaderRepeat("vs_1_1\ndcl_position v0\n", "mov r0, v0\n", 128), D3D_OK},
        {"vs_1_1 129 slots", ShaderRepeat("vs_1_1\ndcl_position v0\n", "mov r0, v0\n", 129), D3DERR_INVALIDCALL},
        {"vs_1_1 m4x4 takes 4 slots", ShaderRepeat("vs_1_1\ndcl_position v0\n", "m4x4 r0, v0, c0\n", 32), D3D_OK},
        {"vs_1_1 m4x4 past 128 slots",
         ShaderRepeat("vs_1_1\ndcl_position v0\n", "m4x4 r0, v0, c0\n", 32, "mov oPos, r0\n"), D3DERR_INVALIDCALL},
        {"vs_1_1 exp takes 10 slots", ShaderRepeat("vs_1_1\ndcl_position v0\n", "exp r0, v0.x\n", 12,
                                                   "mov r1, v0\nmov r1, v0\nmov r1, v0\nmov r1, v0\n"
                                                   "mov r1, v0\nmov r1, v0\nmov r1, v0\nmov oPos, r1\n"),
         D3D_OK},
        {"vs_1_1 exp past 128 slots",
         ShaderRepeat("vs_1_1\ndcl_position v0\n", "exp r0, v0.x\n", 12,
                      "mov r1, v0\nmov r1, v0\nmov r1, v0\nmov r1, v0\nmov r1, v0\nmov r1, v0\nmov r1, v0\nmov r1, v0\n"
                      "mov oPos, r1\n"),
         D3DERR_INVALIDCALL},
        {"vs_1_1 r11", "vs_1_1\ndcl_position v0\nmov r11, v0\nmov oPos, r11\n", D3D_OK},
        {"vs_1_1 r12", "vs_1_1\ndcl_position v0\nmov r12, v0\nmov oPos, r12\n", D3DERR_INVALIDCALL},
        {"vs_1_1 v15", "vs_1_1\ndcl_texcoord7 v15\nmov oPos, v15\n", D3D_OK},
        {"vs_1_1 c255 of 256", "vs_1_1\nmov oPos, c255\n", D3D_OK},
        {"vs_1_1 c256 of 256", "vs_1_1\nmov oPos, c256\n", D3DERR_INVALIDCALL},
        {"vs_1_1 oT7", "vs_1_1\nmov oPos, c0\nmov oT7, c0\n", D3D_OK},
        {"vs_2_0 256 slots", ShaderRepeat("vs_2_0\ndcl_position v0\n", "mov r0, v0\n", 256), D3D_OK},
        {"vs_2_0 257 slots", ShaderRepeat("vs_2_0\ndcl_position v0\n", "mov r0, v0\n", 257), D3DERR_INVALIDCALL},
        {"vs_2_0 sincos takes 8 slots",
         ShaderRepeat("vs_2_0\ndcl_position v0\n", "sincos r0.xy, v0.x, c0, c1\n", 32, "mov oPos, r0\n"),
         D3DERR_INVALIDCALL},
        {"ps_1_1 8 arithmetic", ShaderRepeat("ps_1_1\ntex t0\n", "mul r0, t0, v0\n", 8), D3D_OK},
        {"ps_1_1 9 arithmetic", ShaderRepeat("ps_1_1\ntex t0\n", "mul r0, t0, v0\n", 9), D3DERR_INVALIDCALL},
        {"ps_1_1 co-issued pairs count once",
         ShaderRepeat("ps_1_1\ntex t0\n", "mul r0.rgb, t0, v0\n+mov r0.a, t0\n", 8), D3D_OK},
        {"ps_1_1 c7", "ps_1_1\nmov r0, c7\n", D3D_OK},
        {"ps_1_1 c8", "ps_1_1\nmov r0, c8\n", D3DERR_INVALIDCALL},
        {"ps_1_1 r2", "ps_1_1\nmov r2, v0\nmov r0, r2\n", D3DERR_INVALIDCALL},
        {"ps_1_1 lrp is arithmetic", "ps_1_1\ntex t0\ntex t1\nlrp r0, t0, t1, v0\n", D3D_OK},
        {"ps_1_4 6 texture reads a phase",
         "ps_1_4\ntexld r0, t0\ntexld r1, t1\ntexld r2, t2\ntexld r3, t3\ntexld r4, t4\ntexld r5, t5\nphase\n"
         "texld r0, r0\ntexld r1, r1\ntexld r2, r2\ntexld r3, r3\ntexld r4, r4\ntexld r5, r5\nmov r0, r0\n",
         D3D_OK},
        {"ps_1_4 7 texture reads in a phase",
         "ps_1_4\ntexld r0, t0\ntexld r1, t1\ntexld r2, t2\ntexld r3, t3\ntexld r4, t4\ntexld r5, t5\n"
         "texld r0, t0\nmov r0, r0\n",
         D3DERR_INVALIDCALL},
        {"ps_2_0 64 arithmetic", ShaderRepeat("ps_2_0\ndcl t0\n", "mov r0, t0\n", 63, "mov oC0, r0\n"), D3D_OK},
        {"ps_2_0 65 arithmetic", ShaderRepeat("ps_2_0\ndcl t0\n", "mov r0, t0\n", 64, "mov oC0, r0\n"),
         D3DERR_INVALIDCALL},
        {"ps_2_0 32 texture reads", ShaderRepeat("ps_2_0\ndcl t0\ndcl_2d s0\n", "texld r0, t0, s0\n", 32, "mov oC0, r0\n"),
         D3D_OK},
        {"ps_2_0 33 texture reads",
         ShaderRepeat("ps_2_0\ndcl t0\ndcl_2d s0\n", "texld r0, t0, s0\n", 33, "mov oC0, r0\n"), D3DERR_INVALIDCALL},
        {"ps_2_0 c31", "ps_2_0\nmov oC0, c31\n", D3D_OK},
        {"ps_2_0 c32", "ps_2_0\nmov oC0, c32\n", D3DERR_INVALIDCALL},
        {"ps_2_0 s15", "ps_2_0\ndcl t0\ndcl_2d s15\ntexld r0, t0, s15\nmov oC0, r0\n", D3D_OK},
        {"ps_2_0 r12", "ps_2_0\ndcl t0\nmov r12, t0\nmov oC0, r12\n", D3DERR_INVALIDCALL},
        {"vs_1_1 def", "vs_1_1\ndef c0, 1, -2, 0.5, 4\nmov oPos, c0\n", D3D_OK},
        {"ps_2_0 def", "ps_2_0\ndef c3, 1, 0, 0, 1\nmov oC0, c3\n", D3D_OK},
        {"vs_2_0 defi and defb", "vs_2_0\ndefi i0, 3, 0, 1, 0\ndefb b0, true\nmov oPos, c0\n", D3D_OK},
        {"ps_3_0 c223", "ps_3_0\nmov oC0, c223\n", D3D_OK},
        {"ps_3_0 c224", "ps_3_0\nmov oC0, c224\n", D3DERR_INVALIDCALL},
    };
    for (const Row& row : rows) {
        // All rows run on the same device. The layer's refusal text is printed with a mismatch, to
        // tell which rule turned the shader down.
        EXPECT_EQ(Create(row.source), row.expected) << row.name << ": " << D3d9LayerShaderRefusalForTest();
        // A refusal also has to leave its reason behind. Accepted rows are not held to any text.
        if (row.expected != D3D_OK) {
            EXPECT_FALSE(D3d9LayerShaderRefusalForTest().empty()) << row.name;
        }
    }
}

TEST_F(D3d9ShaderTest, TheDeviceVersionsAndConstantsBound) {
    // Starts from the default adapter and lowers three caps, so that the refusals below follow
    // from this device and not from the shader versions' own limits.
    D3d9Adapter old                 = D3d9DefaultAdapter();
    old.caps.VertexShaderVersion    = D3DVS_VERSION(1, 1);
    old.caps.PixelShaderVersion     = D3DPS_VERSION(2, 0);
    old.caps.MaxVertexShaderConst   = 96;
    // The caps reach the layer with the installed profile, so the device from SetUp has to be
    // replaced for them to apply.
    Install(old);
    // Both sources only copy c0, which leaves the version as the one thing to refuse.
    EXPECT_EQ(Create("vs_2_0\nmov oPos, c0\n"), D3DERR_INVALIDCALL) << "above the device's vertex shaders";
    EXPECT_EQ(Create("ps_3_0\nmov oC0, c0\n"), D3DERR_INVALIDCALL) << "above the device's pixel shaders";
    EXPECT_EQ(Create("vs_1_1\nmov oPos, c95\n"), D3D_OK);
    EXPECT_EQ(Create("vs_1_1\nmov oPos, c96\n"), D3DERR_INVALIDCALL) << "the device has 96 constants";
    const float four[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // Despite its name the array holds two registers of four floats. Starting at 94 they fill c94
    // and c95, the last two of 96; starting at 95 the second would fall on c96.
    EXPECT_EQ(m_device->SetVertexShaderConstantF(94, four, 2), D3D_OK);
    EXPECT_EQ(m_device->SetVertexShaderConstantF(95, four, 2), D3DERR_INVALIDCALL);
    EXPECT_EQ(m_device->SetPixelShaderConstantF(31, four, 1), D3D_OK);
    EXPECT_EQ(m_device->SetPixelShaderConstantF(32, four, 1), D3DERR_INVALIDCALL) << "pixel shaders 2.0: 32 constants";
    float back[8] = {};
    // Reading c94 and c95 back also shows that the refused write at 95 changed nothing: had it
    // stored its first register, c95 would hold 1 2 3 4 instead of 5 6 7 8.
    ASSERT_EQ(m_device->GetVertexShaderConstantF(94, back, 2), D3D_OK);
    EXPECT_EQ(std::vector<float>(back, back + 8), std::vector<float>(four, four + 8));
    // The log shows the start register, the register count and the first four values, with dots
    // for the rest.
    EXPECT_TRUE(Logged("SetVertexShaderConstantF(94, 2, [1 2 3 4 ..])"));

    // Software vertex processing runs every vertex shader version, with 8192 constants.
    Install(old, D3DCREATE_SOFTWARE_VERTEXPROCESSING);
    // The adapter is still the one capped at vertex shaders 1.1 and 96 constants; only the
    // behaviour flag has changed, and with it version 3.0 and c1000 are accepted.
    EXPECT_EQ(Create("vs_3_0\ndcl_position v0\ndcl_position o0\nmov o0, v0\n"), D3D_OK);
    EXPECT_EQ(Create("vs_1_1\nmov oPos, c1000\n"), D3D_OK);
    // Register 8191 is the last of 8192, so the same single-register write fails one higher.
    EXPECT_EQ(m_device->SetVertexShaderConstantF(8191, four, 1), D3D_OK);
    EXPECT_EQ(m_device->SetVertexShaderConstantF(8192, four, 1), D3DERR_INVALIDCALL);
}

TEST_F(D3d9ShaderTest, MalformedStreamsAreRefusedAndGoodOnesKeptWhole) {
    const std::vector<u32> good = ShaderAssemble("vs_1_1\ndcl_position v0\nm4x4 oPos, v0, c0\n", true);
    ASSERT_FALSE(good.empty());
    IDirect3DVertexShader9* shader = nullptr;
    ASSERT_EQ(m_device->CreateVertexShader(good.data(), &shader), D3D_OK) << D3d9LayerShaderRefusalForTest();
    u32 bytes = 0;
    // With no buffer GetFunction reports only the size, in bytes; the second call then fills a
    // buffer of that size. A token is 4 bytes, hence the factor in the comparison.
    ASSERT_EQ(shader->GetFunction(nullptr, &bytes), D3D_OK);
    ASSERT_EQ(bytes, good.size() * 4) << "the stream with its comment and end token";
    std::vector<u32> copy(good.size());
    ASSERT_EQ(shader->GetFunction(copy.data(), &bytes), D3D_OK);
    EXPECT_EQ(copy, good);
    // Bound and unbound again before the release, so the device is not left using the shader.
    EXPECT_EQ(m_device->SetVertexShader(shader), D3D_OK);
    EXPECT_EQ(m_device->SetVertexShader(nullptr), D3D_OK);
    shader->Release();
    EXPECT_TRUE(Logged("CreateVertexShader(vs 1.1)"));

    IDirect3DPixelShader9* pixel = nullptr;
    EXPECT_EQ(m_device->CreatePixelShader(good.data(), &pixel), D3DERR_INVALIDCALL) << "a vertex shader's stream";
    // A set top bit marks a parameter token, and here one stands where an instruction has to
    // begin.
    const u32 parameterFirst[] = {D3DVS_VERSION(1, 1), 0x80000000u, D3DVS_END()};
    const u32 unknownOp[]      = {D3DVS_VERSION(1, 1), 0x0000007Fu, D3DVS_END()};
    const u32 unknownVersion[] = {D3DVS_VERSION(1, 0), D3DVS_END()};
    // The texkill instruction belongs to pixel shaders, so it is refused in a vertex stream even
    // with its parameter in place.
    const u32 pixelOnly[]      = {D3DVS_VERSION(1, 1), D3DSIO_TEXKILL, 0x800F0000u | (3u << 28), D3DVS_END()};
    // From 2.0 on an instruction counts its parameters: a count that reaches over the end token,
    // or a definition of the wrong size, is refused at once.
    const u32 swallowsEnd[] = {D3DVS_VERSION(2, 0), D3DSIO_MOV | (3u << D3DSI_INSTLENGTH_SHIFT), 0x800F0000u,
                               0x90E40000u, D3DVS_END(), D3DVS_END()};
    // A def needs a destination and four values, five parameters in all, but this one declares a
    // length of two.
    const u32 shortDef[]    = {D3DVS_VERSION(2, 0), D3DSIO_DEF | (2u << D3DSI_INSTLENGTH_SHIFT), 0xA00F0000u,
                               0x3F800000u, D3DVS_END()};
    // In swallowsEnd the mov claims three parameters with only two before the end token, so its
    // count would take that token as the third. The second end token keeps a reader that skips
    // ahead inside the array. The token after the version is printed in hex to tell the streams
    // apart.
    for (const u32* tokens : {parameterFirst, unknownOp, unknownVersion, pixelOnly, swallowsEnd, shortDef})
        EXPECT_EQ(m_device->CreateVertexShader(tokens, &shader), D3DERR_INVALIDCALL) << std::hex << tokens[1];
    EXPECT_EQ(m_device->CreateVertexShader(nullptr, &shader), D3DERR_INVALIDCALL);
    // No end token within the longest stream read.
    std::vector<u32> endless(0x10001, D3DSIO_NOP);
    // A version followed by 65,536 nops and no end token: the layer's own limit has to stop the
    // scan, as nothing in the stream does.
    endless[0] = D3DVS_VERSION(1, 1);
    EXPECT_EQ(m_device->CreateVertexShader(endless.data(), &shader), D3DERR_INVALIDCALL);
    // The pointer still held the address of the shader released above, so it is null here only
    // because a refused creation clears its output.
    EXPECT_EQ(shader, nullptr);
    // This stream was accepted earlier in the test, so the out-of-memory answer comes from the
    // injection and has to reach the caller unchanged.
    D3d9LayerInjectForTest("CreateVertexShader", 1, E_OUTOFMEMORY);
    EXPECT_EQ(m_device->CreateVertexShader(good.data(), &shader), E_OUTOFMEMORY);
}
