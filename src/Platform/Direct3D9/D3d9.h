// The Direct3D 9 layer: our own small in-memory Direct3D 9, written from the public documentation
// of the interfaces the Direct3D 9 back end calls. There is no Direct3D 9 runtime on this platform;
// the layer stands in for it so that the back end builds and its logic runs in tests.
//
//   HRESULT values       D3D_OK, E_FAIL, E_OUTOFMEMORY, D3DERR_*, D3dFailed
//   Constants            D3DFMT_*, D3DPOOL_*, D3DUSAGE_*, D3DLOCK_*, D3DCREATE_*, D3DCLEAR_*, D3DRS_*,
//                        D3DSAMP_*, D3DTSS_*, D3DTOP_*, D3DTA_*, D3DTS_*, D3DPT_*, D3DLIGHT_*, D3DSBT_*,
//                        state values, caps bits, D3DFVF_*, D3DDECL*, shader tokens (D3DSIO_*, D3DSPR_*),
//                        DDSCAPS_*
//   Records              D3DCAPS9, D3DADAPTER_IDENTIFIER9, D3DDISPLAYMODE, D3DPRESENT_PARAMETERS,
//                        D3DSURFACE_DESC, D3DLOCKED_RECT, D3DVIEWPORT9, D3DGAMMARAMP, D3DMATERIAL9,
//                        D3DVERTEXELEMENT9, D3DMATRIX, D3DVECTOR, D3DLIGHT9, DXGI_ADAPTER_DESC, DDSCAPS2
//   Interfaces           IDirect3D9, IDirect3DDevice9, IDirect3DResource9, IDirect3DSurface9,
//                        IDirect3DBaseTexture9, IDirect3DTexture9, IDirect3DCubeTexture9,
//                        IDirect3DVertexBuffer9, IDirect3DIndexBuffer9, IDirect3DVertexDeclaration9,
//                        IDirect3DVertexShader9, IDirect3DPixelShader9, IDirect3DStateBlock9, IDXGIFactory,
//                        IDXGIAdapter, IDirectDraw, IDirectDraw7
//   Entry points         Direct3DCreate9, CreateDXGIFactory, DirectDrawCreate
//
// Behind the interfaces is a runtime in memory: adapters come from a test profile
// (Direct3D9Test.h); without one installed, Direct3DCreate9 answers null and the other entry
// points fail, as on a system without the runtime. Resources hold real bytes: locks hand out their
// memory, Clear fills the viewport of the render target and the depth surface, StretchRect,
// GetRenderTargetData, UpdateTexture and the gamma ramp copy real data. Draws are checked and
// counted but rasterise nothing. Every call is logged with its arguments. The runtime enforces what
// the documented one does and callers rely on: lock and draw ranges, Reset refused while a
// default-pool resource, a state block or a back-buffer reference lives, a lost device that turns
// not-reset, shader token streams within their version's limits. One thread at a time, as the back
// end calls it.
#pragma once

#include "Base/Os/Types.h"

// ---- Results -------------------------------------------------------------------------------------------
using HRESULT = i32;
// Failure codes are written as unsigned hex and cast to the signed HRESULT, so their set top bit
// makes them negative, while D3D_OK is zero. D3dFailed relies on exactly that, so a new failure
// code needs the same 0x8 top digit and the same cast.
constexpr HRESULT D3D_OK                     = 0;
constexpr HRESULT E_FAIL                     = (HRESULT)0x80004005u;
constexpr HRESULT E_NOINTERFACE              = (HRESULT)0x80004002u;
constexpr HRESULT E_OUTOFMEMORY              = (HRESULT)0x8007000Eu;
constexpr HRESULT D3DERR_OUTOFVIDEOMEMORY    = (HRESULT)0x8876017Cu;
constexpr HRESULT D3DERR_DRIVERINTERNALERROR = (HRESULT)0x88760827u;
constexpr HRESULT D3DERR_NOTFOUND            = (HRESULT)0x88760866u;
// A lost device cannot be restored yet, so the caller waits and asks TestCooperativeLevel again.
// D3DERR_DEVICENOTRESET is the next state, in which Reset may be tried. Treating the two codes
// alike would mean calling Reset too early.
constexpr HRESULT D3DERR_DEVICELOST          = (HRESULT)0x88760868u;
constexpr HRESULT D3DERR_DEVICENOTRESET      = (HRESULT)0x88760869u;
constexpr HRESULT D3DERR_NOTAVAILABLE        = (HRESULT)0x8876086Au;
constexpr HRESULT D3DERR_INVALIDCALL         = (HRESULT)0x8876086Cu;
constexpr HRESULT DXGI_ERROR_NOT_FOUND       = (HRESULT)0x887A0002u;
// This has the same number as E_FAIL, so a comparison cannot tell the two apart, and a switch
// listing both as cases would not compile.
constexpr HRESULT DDERR_GENERIC              = E_FAIL;

// Tests the sign only, so a positive code counts as success just as zero does. For example
// D3DERR_DEVICELOST, 0x88760868, becomes -2005530520 as an i32 and is reported as a failure.
constexpr bool D3dFailed(HRESULT result) {
    return result < 0;
}

// Pass this value to Direct3DCreate9; another number gets a null object there, not an error code.
constexpr u32 D3D_SDK_VERSION = 32;

// ---- Formats, pools, usages, flags ---------------------------------------------------------------------
constexpr u32 D3DFMT_UNKNOWN  = 0;
constexpr u32 D3DFMT_R8G8B8   = 20;
// Channel names run from the highest bits to the lowest. A little-endian A8R8G8B8 texel of
// 0xFF102030 therefore lies in memory as the bytes 30 20 10 FF: blue, green, red, alpha.
constexpr u32 D3DFMT_A8R8G8B8 = 21;
constexpr u32 D3DFMT_X8R8G8B8 = 22;
constexpr u32 D3DFMT_R5G6B5   = 23;
constexpr u32 D3DFMT_X1R5G5B5 = 24;
constexpr u32 D3DFMT_A1R5G5B5 = 25;
constexpr u32 D3DFMT_A4R4G4B4 = 26;
constexpr u32 D3DFMT_R3G3B2   = 27;
constexpr u32 D3DFMT_A8       = 28;
constexpr u32 D3DFMT_A8R3G3B2 = 29;
constexpr u32 D3DFMT_X4R4G4B4 = 30;
constexpr u32 D3DFMT_A2B10G10R10 = 31;
// Red sits in the lowest byte here, the reverse of A8R8G8B8. Copying raw texels between the two
// formats without reordering swaps red and blue.
constexpr u32 D3DFMT_A8B8G8R8 = 32;
constexpr u32 D3DFMT_X8B8G8R8 = 33;
constexpr u32 D3DFMT_G16R16   = 34;
constexpr u32 D3DFMT_A16B16G16R16 = 36;
constexpr u32 D3DFMT_A8P8     = 40;
constexpr u32 D3DFMT_P8       = 41;
constexpr u32 D3DFMT_L8       = 50;
constexpr u32 D3DFMT_A8L8     = 51;
constexpr u32 D3DFMT_A4L4     = 52;
constexpr u32 D3DFMT_V8U8     = 60;
constexpr u32 D3DFMT_V16U16   = 64;
// In Direct3D 9 this 16-bit depth format can be locked by the application, while plain D3DFMT_D16
// cannot. They are separate numbers, so code that accepts 16-bit depth has to test for both.
constexpr u32 D3DFMT_D16_LOCKABLE = 70;
constexpr u32 D3DFMT_D32      = 71;
constexpr u32 D3DFMT_D15S1    = 73;
constexpr u32 D3DFMT_D24S8    = 75;
constexpr u32 D3DFMT_D24X8    = 77;
constexpr u32 D3DFMT_D24X4S4  = 79;
constexpr u32 D3DFMT_D16      = 80;
// Index formats set the element size of an index buffer: two bytes here, four for D3DFMT_INDEX32.
// A list of 36 indices needs 72 bytes or 144, and a 16-bit index cannot go beyond 65535.
constexpr u32 D3DFMT_INDEX16  = 101;
constexpr u32 D3DFMT_INDEX32  = 102;
constexpr u32 D3DFMT_R32F     = 114;

// Packs the first character into the lowest byte, so the code reads in order in little-endian
// memory: 'D','X','T','1' gives 0x31545844. The inner cast to u8 matters where char is signed,
// because a character above 0x7F would otherwise widen to 0xFFFFFFxx and overwrite the other three
// positions.
constexpr u32 MAKEFOURCC(char a, char b, char c, char d) {
    return (u32)(u8)a | ((u32)(u8)b << 8) | ((u32)(u8)c << 16) | ((u32)(u8)d << 24);
}
// The DXT formats store 4 x 4 blocks, 8 bytes each for DXT1 and 16 for DXT2 to DXT5. A
// 256-texel-wide DXT1 level thus has 64 blocks, or 512 bytes, per row of blocks, and a 1 x 1 level
// still takes a whole block. Size calculations by bytes per texel do not work for them.
constexpr u32 D3DFMT_DXT1 = MAKEFOURCC('D', 'X', 'T', '1');
constexpr u32 D3DFMT_DXT2 = MAKEFOURCC('D', 'X', 'T', '2');
constexpr u32 D3DFMT_DXT3 = MAKEFOURCC('D', 'X', 'T', '3');
constexpr u32 D3DFMT_DXT4 = MAKEFOURCC('D', 'X', 'T', '4');
constexpr u32 D3DFMT_DXT5 = MAKEFOURCC('D', 'X', 'T', '5');
// The vendors' readable depth-texture format, asked for with CheckDeviceFormat.
constexpr u32 D3DFMT_INTZ = MAKEFOURCC('I', 'N', 'T', 'Z');

// Resource types (GetType, CheckDeviceFormat).
constexpr u32 D3DRTYPE_SURFACE       = 1;
constexpr u32 D3DRTYPE_VOLUME        = 2;
constexpr u32 D3DRTYPE_TEXTURE       = 3;
constexpr u32 D3DRTYPE_VOLUMETEXTURE = 4;
constexpr u32 D3DRTYPE_CUBETEXTURE   = 5;
constexpr u32 D3DRTYPE_VERTEXBUFFER  = 6;
constexpr u32 D3DRTYPE_INDEXBUFFER   = 7;

// Faces of a cube texture.
constexpr u32 D3DCUBEMAP_FACE_POSITIVE_X = 0;
// Faces go in axis pairs, positive before negative, so a face is axis * 2 plus 1 for the negative
// side: negative Y is 1 * 2 + 1 = 3. A loop from 0 to 5 visits them all.
constexpr u32 D3DCUBEMAP_FACE_NEGATIVE_X = 1;
constexpr u32 D3DCUBEMAP_FACE_POSITIVE_Y = 2;
constexpr u32 D3DCUBEMAP_FACE_NEGATIVE_Y = 3;
constexpr u32 D3DCUBEMAP_FACE_POSITIVE_Z = 4;
constexpr u32 D3DCUBEMAP_FACE_NEGATIVE_Z = 5;

// This is the zero value, so a pool argument left at 0 means the default pool. Resources made here
// must be released before Reset and created again after it, unlike those in the managed or
// system-memory pools.
constexpr u32 D3DPOOL_DEFAULT   = 0;
constexpr u32 D3DPOOL_MANAGED   = 1;
// System-memory resources are the CPU side of a transfer: the source of UpdateTexture and the
// destination of GetRenderTargetData.
constexpr u32 D3DPOOL_SYSTEMMEM = 2;
constexpr u32 D3DPOOL_SCRATCH   = 3;

// Usage values are bits and may be combined when a resource is created. The render-target and
// depth-stencil bits also serve as the question put to CheckDeviceFormat.
constexpr u32 D3DUSAGE_RENDERTARGET       = 0x1;
constexpr u32 D3DUSAGE_DEPTHSTENCIL       = 0x2;
constexpr u32 D3DUSAGE_WRITEONLY          = 0x8;
constexpr u32 D3DUSAGE_SOFTWAREPROCESSING = 0x10;
// In Direct3D 9, D3DLOCK_DISCARD and D3DLOCK_NOOVERWRITE are meant for resources created with this
// usage, so the choice is made at creation and not at the first lock.
constexpr u32 D3DUSAGE_DYNAMIC            = 0x200;
constexpr u32 D3DUSAGE_AUTOGENMIPMAP      = 0x400;

// A promise to read only. Since such a lock does not mark a texture level dirty, anything written
// under it would be left out of the next UpdateTexture.
constexpr u32 D3DLOCK_READONLY    = 0x10;
constexpr u32 D3DLOCK_NOSYSLOCK   = 0x800;
// Promises that bytes still used by earlier draws are left alone, which lets the lock proceed
// without waiting. The usual pattern appends with this flag and switches to D3DLOCK_DISCARD at
// offset 0 when the next batch no longer fits: in a 64 KB buffer filled to 60 KB, an 8 KB batch
// starts again with a discard.
constexpr u32 D3DLOCK_NOOVERWRITE = 0x1000;
constexpr u32 D3DLOCK_DISCARD     = 0x2000;
// With this flag the caller has to report the changed area through AddDirtyRect, otherwise
// UpdateTexture has no reason to copy it.
constexpr u32 D3DLOCK_NO_DIRTY_UPDATE = 0x8000;

constexpr u32 D3DDEVTYPE_HAL = 1;

// In Direct3D 9 a pure device does not support reading most states back, so code that depends on
// calls such as GetRenderState has to keep its own copies. It goes together with hardware vertex
// processing.
constexpr u32 D3DCREATE_PUREDEVICE                = 0x10;
// Software and hardware vertex processing exclude each other in one CreateDevice call. The
// hardware bit is for adapters whose DevCaps carry D3DDEVCAPS_HWTRANSFORMANDLIGHT.
constexpr u32 D3DCREATE_SOFTWARE_VERTEXPROCESSING = 0x20;
constexpr u32 D3DCREATE_HARDWARE_VERTEXPROCESSING = 0x40;

constexpr u32 D3DMULTISAMPLE_NONE        = 0;
// The value 1 does not mean one sample. It selects the kind of multisampling described by a
// quality level, so a multisample type can be read as a sample count only from 2 upward.
constexpr u32 D3DMULTISAMPLE_NONMASKABLE = 1;
constexpr u32 D3DMULTISAMPLE_2_SAMPLES   = 2;
constexpr u32 D3DMULTISAMPLE_3_SAMPLES   = 3;
constexpr u32 D3DMULTISAMPLE_4_SAMPLES   = 4;
constexpr u32 D3DMULTISAMPLE_8_SAMPLES   = 8;

constexpr u32 D3DSWAPEFFECT_DISCARD               = 1;
constexpr u32 D3DPRESENT_INTERVAL_DEFAULT         = 0;
constexpr u32 D3DPRESENT_INTERVAL_ONE             = 1;
// Uses the top bit instead of the next number, so the constant has to stay unsigned. It presents
// without waiting for the vertical retrace.
constexpr u32 D3DPRESENT_INTERVAL_IMMEDIATE       = 0x80000000u;
constexpr u32 D3DPRESENTFLAG_LOCKABLE_BACKBUFFER  = 0x1;
constexpr u32 D3DBACKBUFFER_TYPE_MONO             = 0;

// The clear flags combine, and each names a separate target. The depth and stencil bits need a
// bound depth surface, and the stencil bit also needs a format with stencil bits, such as
// D3DFMT_D24S8.
constexpr u32 D3DCLEAR_TARGET  = 0x1;
constexpr u32 D3DCLEAR_ZBUFFER = 0x2;
constexpr u32 D3DCLEAR_STENCIL = 0x4;

// ---- Device states ---------------------------------------------------------------------------------
// Render states (D3DRENDERSTATETYPE).
constexpr u32 D3DRS_ZENABLE                  = 7;
constexpr u32 D3DRS_FILLMODE                 = 8;
constexpr u32 D3DRS_SHADEMODE                = 9;
constexpr u32 D3DRS_ZWRITEENABLE             = 14;
constexpr u32 D3DRS_ALPHATESTENABLE          = 15;
constexpr u32 D3DRS_LASTPIXEL                = 16;
constexpr u32 D3DRS_SRCBLEND                 = 19;
constexpr u32 D3DRS_DESTBLEND                = 20;
constexpr u32 D3DRS_CULLMODE                 = 22;
constexpr u32 D3DRS_ZFUNC                    = 23;
constexpr u32 D3DRS_ALPHAREF                 = 24;
constexpr u32 D3DRS_ALPHAFUNC                = 25;
constexpr u32 D3DRS_DITHERENABLE             = 26;
constexpr u32 D3DRS_ALPHABLENDENABLE         = 27;
constexpr u32 D3DRS_FOGENABLE                = 28;
constexpr u32 D3DRS_SPECULARENABLE           = 29;
constexpr u32 D3DRS_FOGCOLOR                 = 34;
constexpr u32 D3DRS_FOGTABLEMODE             = 35;
// SetRenderState takes a u32, so float states such as this one must be passed as the bits of the
// float. 1.0f goes in as 0x3F800000; a numeric cast would pass 1, which reads back as a number
// near zero. The same holds for the fog end and density, point sizes, depth biases and the mipmap
// LOD bias.
constexpr u32 D3DRS_FOGSTART                 = 36;
constexpr u32 D3DRS_FOGEND                   = 37;
constexpr u32 D3DRS_FOGDENSITY               = 38;
constexpr u32 D3DRS_RANGEFOGENABLE           = 48;
constexpr u32 D3DRS_STENCILENABLE            = 52;
// Front stencil fail, depth fail, pass and function are 53 to 56, and the counter-clockwise set is
// 186 to 189 in the same order. Adding 133 turns one into the other: D3DRS_STENCILPASS, 55,
// becomes 188.
constexpr u32 D3DRS_STENCILFAIL              = 53;
constexpr u32 D3DRS_STENCILZFAIL             = 54;
constexpr u32 D3DRS_STENCILPASS              = 55;
constexpr u32 D3DRS_STENCILFUNC              = 56;
constexpr u32 D3DRS_STENCILREF               = 57;
constexpr u32 D3DRS_STENCILMASK              = 58;
constexpr u32 D3DRS_STENCILWRITEMASK         = 59;
constexpr u32 D3DRS_TEXTUREFACTOR            = 60;
// Wrap states come in two runs: coordinate sets 0 to 7 are 128 to 135, and 8 to 15 start again at
// D3DRS_WRAP8. Set 9 is therefore 198 + (9 - 8) = 199, not 137, which is D3DRS_LIGHTING.
constexpr u32 D3DRS_WRAP0                    = 128;
constexpr u32 D3DRS_CLIPPING                 = 136;
constexpr u32 D3DRS_LIGHTING                 = 137;
constexpr u32 D3DRS_AMBIENT                  = 139;
constexpr u32 D3DRS_FOGVERTEXMODE            = 140;
constexpr u32 D3DRS_COLORVERTEX              = 141;
constexpr u32 D3DRS_LOCALVIEWER              = 142;
constexpr u32 D3DRS_NORMALIZENORMALS         = 143;
constexpr u32 D3DRS_DIFFUSEMATERIALSOURCE    = 145;
constexpr u32 D3DRS_SPECULARMATERIALSOURCE   = 146;
constexpr u32 D3DRS_AMBIENTMATERIALSOURCE    = 147;
constexpr u32 D3DRS_EMISSIVEMATERIALSOURCE   = 148;
constexpr u32 D3DRS_VERTEXBLEND              = 151;
// The value is a bit mask with one bit per plane, not a count or a flag. Planes 0 and 2 together
// are 0x5, and a plane set with SetClipPlane has no effect until its bit is on.
constexpr u32 D3DRS_CLIPPLANEENABLE          = 152;
constexpr u32 D3DRS_POINTSIZE                = 154;
constexpr u32 D3DRS_POINTSIZE_MIN            = 155;
constexpr u32 D3DRS_POINTSPRITEENABLE        = 156;
constexpr u32 D3DRS_POINTSCALEENABLE         = 157;
constexpr u32 D3DRS_POINTSCALE_A             = 158;
constexpr u32 D3DRS_POINTSCALE_B             = 159;
constexpr u32 D3DRS_POINTSCALE_C             = 160;
constexpr u32 D3DRS_MULTISAMPLEANTIALIAS     = 161;
constexpr u32 D3DRS_MULTISAMPLEMASK          = 162;
constexpr u32 D3DRS_PATCHEDGESTYLE           = 163;
constexpr u32 D3DRS_DEBUGMONITORTOKEN        = 165;
constexpr u32 D3DRS_POINTSIZE_MAX            = 166;
constexpr u32 D3DRS_INDEXEDVERTEXBLENDENABLE = 167;
constexpr u32 D3DRS_COLORWRITEENABLE         = 168;
constexpr u32 D3DRS_TWEENFACTOR              = 170;
constexpr u32 D3DRS_BLENDOP                  = 171;
constexpr u32 D3DRS_POSITIONDEGREE           = 172;
constexpr u32 D3DRS_NORMALDEGREE             = 173;
constexpr u32 D3DRS_SCISSORTESTENABLE        = 174;
constexpr u32 D3DRS_SLOPESCALEDEPTHBIAS      = 175;
constexpr u32 D3DRS_ANTIALIASEDLINEENABLE    = 176;
constexpr u32 D3DRS_MINTESSELLATIONLEVEL     = 178;
constexpr u32 D3DRS_MAXTESSELLATIONLEVEL     = 179;
constexpr u32 D3DRS_ADAPTIVETESS_X           = 180;
constexpr u32 D3DRS_ADAPTIVETESS_Y           = 181;
constexpr u32 D3DRS_ADAPTIVETESS_Z           = 182;
constexpr u32 D3DRS_ADAPTIVETESS_W           = 183;
constexpr u32 D3DRS_ENABLEADAPTIVETESSELLATION = 184;
// The D3DRS_CCW_* states apply only while this is on. Counter-clockwise triangles must also get
// past D3DRS_CULLMODE, so two-sided stencil work normally runs with D3DCULL_NONE.
constexpr u32 D3DRS_TWOSIDEDSTENCILMODE      = 185;
constexpr u32 D3DRS_CCW_STENCILFAIL          = 186;
constexpr u32 D3DRS_CCW_STENCILZFAIL         = 187;
constexpr u32 D3DRS_CCW_STENCILPASS          = 188;
constexpr u32 D3DRS_CCW_STENCILFUNC          = 189;
// The masks of render targets 1 to 3 are 189 plus the target index, but target 0 uses
// D3DRS_COLORWRITEENABLE at 168. The formula must not be applied to index 0, since 189 is
// D3DRS_CCW_STENCILFUNC.
constexpr u32 D3DRS_COLORWRITEENABLE1        = 190;
constexpr u32 D3DRS_COLORWRITEENABLE2        = 191;
constexpr u32 D3DRS_COLORWRITEENABLE3        = 192;
constexpr u32 D3DRS_BLENDFACTOR              = 193;
constexpr u32 D3DRS_SRGBWRITEENABLE          = 194;
constexpr u32 D3DRS_DEPTHBIAS                = 195;
constexpr u32 D3DRS_WRAP8                    = 198;
// While this is off, alpha is blended with the colour factors and operation, and the three
// alpha-specific states that follow it are ignored.
constexpr u32 D3DRS_SEPARATEALPHABLENDENABLE = 206;
constexpr u32 D3DRS_SRCBLENDALPHA            = 207;
constexpr u32 D3DRS_DESTBLENDALPHA           = 208;
constexpr u32 D3DRS_BLENDOPALPHA             = 209;
// One past the highest state, 209, which suits the size of a table indexed by state. The numbering
// has gaps, for example 10 to 13, so being below the count does not prove that a number names a
// state.
constexpr u32 D3DRS_COUNT                    = 210;  // states are below this

// Sampler states (D3DSAMPLERSTATETYPE).
constexpr u32 D3DSAMP_ADDRESSU      = 1;
constexpr u32 D3DSAMP_ADDRESSV      = 2;
constexpr u32 D3DSAMP_ADDRESSW      = 3;
constexpr u32 D3DSAMP_BORDERCOLOR   = 4;
constexpr u32 D3DSAMP_MAGFILTER     = 5;
constexpr u32 D3DSAMP_MINFILTER     = 6;
constexpr u32 D3DSAMP_MIPFILTER     = 7;
// A float passed as its bits, like the fog states. Negative values choose sharper levels and
// positive ones blurrier levels.
constexpr u32 D3DSAMP_MIPMAPLODBIAS = 8;
constexpr u32 D3DSAMP_MAXMIPLEVEL   = 9;
constexpr u32 D3DSAMP_MAXANISOTROPY = 10;
constexpr u32 D3DSAMP_SRGBTEXTURE   = 11;
constexpr u32 D3DSAMP_ELEMENTINDEX  = 12;
constexpr u32 D3DSAMP_DMAPOFFSET    = 13;
// Sampler states begin at 1, so slot 0 of a table of this size stays unused.
constexpr u32 D3DSAMP_COUNT         = 14;  // states are below this

// Samplers beyond the 16 pixel samplers: the displacement map and the four vertex samplers.
constexpr u32 D3DDMAPSAMPLER           = 256;
// Sampler numbers jump from 15 to 256. A compact table can map 0 to 15 directly and the rest as 16
// + (sampler - 256), which puts D3DVERTEXTEXTURESAMPLER3 at 20 and needs 21 slots. Indexing a
// 16-entry array with the raw number would run far past its end.
constexpr u32 D3DVERTEXTEXTURESAMPLER0 = 257;
constexpr u32 D3DVERTEXTEXTURESAMPLER3 = 260;

// Texture-stage states (D3DTEXTURESTAGESTATETYPE); 8 stages.
constexpr u32 D3DTSS_COLOROP               = 1;
constexpr u32 D3DTSS_COLORARG1             = 2;
constexpr u32 D3DTSS_COLORARG2             = 3;
constexpr u32 D3DTSS_ALPHAOP               = 4;
constexpr u32 D3DTSS_ALPHAARG1             = 5;
constexpr u32 D3DTSS_ALPHAARG2             = 6;
constexpr u32 D3DTSS_BUMPENVMAT00          = 7;
constexpr u32 D3DTSS_BUMPENVMAT01          = 8;
constexpr u32 D3DTSS_BUMPENVMAT10          = 9;
constexpr u32 D3DTSS_BUMPENVMAT11          = 10;
// Holds two things: the texture coordinate set in the low 16 bits and a D3DTSS_TCI_* generation
// mode above them. Replacing the whole value to change one of them loses the other.
constexpr u32 D3DTSS_TEXCOORDINDEX         = 11;
constexpr u32 D3DTSS_BUMPENVLSCALE         = 22;
constexpr u32 D3DTSS_BUMPENVLOFFSET        = 23;
constexpr u32 D3DTSS_TEXTURETRANSFORMFLAGS = 24;
// The third operand, read by D3DTOP_MULTIPLYADD and D3DTOP_LERP only; the other operations work
// from arguments 1 and 2.
constexpr u32 D3DTSS_COLORARG0             = 26;
constexpr u32 D3DTSS_ALPHAARG0             = 27;
constexpr u32 D3DTSS_RESULTARG             = 28;
constexpr u32 D3DTSS_CONSTANT              = 32;
// One past the highest state. The gaps at 12 to 21, 25 and 29 to 31 are part of the range, so a
// full table has 8 * 33 = 264 entries, some of which name no state.
constexpr u32 D3DTSS_COUNT                 = 33;  // states are below this
constexpr u32 D3DTSS_STAGES                = 8;

// The generation modes start at bit 16 and are combined with a coordinate set index:
// D3DTSS_TCI_CAMERASPACEPOSITION with set 1 is 0x20001. Pass-through is 0, so a plain index means
// the vertex's own coordinates.
constexpr u32 D3DTSS_TCI_PASSTHRU                    = 0;
constexpr u32 D3DTSS_TCI_CAMERASPACENORMAL           = 0x10000;
constexpr u32 D3DTSS_TCI_CAMERASPACEPOSITION         = 0x20000;
constexpr u32 D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR = 0x30000;
constexpr u32 D3DTSS_TCI_SPHEREMAP                   = 0x40000;

// Texture-stage operations (D3DTEXTUREOP) and arguments (D3DTA_*).
constexpr u32 D3DTOP_DISABLE                   = 1;
constexpr u32 D3DTOP_SELECTARG1                = 2;
constexpr u32 D3DTOP_SELECTARG2                = 3;
constexpr u32 D3DTOP_MODULATE                  = 4;
constexpr u32 D3DTOP_MODULATE2X                = 5;
constexpr u32 D3DTOP_MODULATE4X                = 6;
constexpr u32 D3DTOP_ADD                       = 7;
// Adds the arguments and subtracts 0.5, so that 0.5 acts as zero: 0.75 and 0.5 give 0.75.
// D3DTOP_ADDSIGNED2X doubles that result.
constexpr u32 D3DTOP_ADDSIGNED                 = 8;
constexpr u32 D3DTOP_ADDSIGNED2X               = 9;
constexpr u32 D3DTOP_SUBTRACT                  = 10;
// Computes a + b - a * b, which approaches 1 without passing it for inputs from 0 to 1: 0.5 and
// 0.5 give 0.75, where D3DTOP_ADD gives 1.
constexpr u32 D3DTOP_ADDSMOOTH                 = 11;
constexpr u32 D3DTOP_BLENDDIFFUSEALPHA         = 12;
constexpr u32 D3DTOP_BLENDTEXTUREALPHA         = 13;
constexpr u32 D3DTOP_BLENDFACTORALPHA          = 14;
constexpr u32 D3DTOP_BLENDTEXTUREALPHAPM       = 15;
constexpr u32 D3DTOP_BLENDCURRENTALPHA         = 16;
constexpr u32 D3DTOP_PREMODULATE               = 17;
constexpr u32 D3DTOP_MODULATEALPHA_ADDCOLOR    = 18;
constexpr u32 D3DTOP_MODULATECOLOR_ADDALPHA    = 19;
constexpr u32 D3DTOP_MODULATEINVALPHA_ADDCOLOR = 20;
constexpr u32 D3DTOP_MODULATEINVCOLOR_ADDALPHA = 21;
constexpr u32 D3DTOP_BUMPENVMAP                = 22;
constexpr u32 D3DTOP_BUMPENVMAPLUMINANCE       = 23;
constexpr u32 D3DTOP_DOTPRODUCT3               = 24;
// Gives argument 0 + argument 1 * argument 2. D3DTOP_LERP uses argument 0 as the weight of
// argument 1 instead: a weight of 0.25 between 1 and 0 gives 0.25. Argument 0 must be set for
// both.
constexpr u32 D3DTOP_MULTIPLYADD               = 25;
constexpr u32 D3DTOP_LERP                      = 26;

// Separates the source of an argument from its modifier bits. For 0x12 the mask yields 2,
// D3DTA_TEXTURE, and the remaining 0x10 is D3DTA_COMPLEMENT, so the stage reads one minus the
// texture. Comparing an unmasked argument would miss modified sources.
constexpr u32 D3DTA_SELECTMASK     = 0xF;
constexpr u32 D3DTA_DIFFUSE        = 0;
constexpr u32 D3DTA_CURRENT        = 1;
constexpr u32 D3DTA_TEXTURE        = 2;
constexpr u32 D3DTA_TFACTOR        = 3;
constexpr u32 D3DTA_SPECULAR       = 4;
constexpr u32 D3DTA_TEMP           = 5;
constexpr u32 D3DTA_CONSTANT       = 6;
constexpr u32 D3DTA_COMPLEMENT     = 0x10;
constexpr u32 D3DTA_ALPHAREPLICATE = 0x20;

constexpr u32 D3DTTFF_DISABLE   = 0;
constexpr u32 D3DTTFF_COUNT1    = 1;
constexpr u32 D3DTTFF_COUNT2    = 2;
constexpr u32 D3DTTFF_COUNT3    = 3;
constexpr u32 D3DTTFF_COUNT4    = 4;
// A flag added to one of the counts, not a count itself. With D3DTTFF_COUNT3 it makes 259, and the
// coordinates are divided by the last counted one, here the third, before sampling.
constexpr u32 D3DTTFF_PROJECTED = 256;

// State values.
constexpr u32 D3DTEXF_NONE          = 0;
constexpr u32 D3DTEXF_POINT         = 1;
constexpr u32 D3DTEXF_LINEAR        = 2;
constexpr u32 D3DTEXF_ANISOTROPIC   = 3;
constexpr u32 D3DTEXF_PYRAMIDALQUAD = 6;
constexpr u32 D3DTEXF_GAUSSIANQUAD  = 7;

constexpr u32 D3DTADDRESS_WRAP       = 1;
constexpr u32 D3DTADDRESS_MIRROR     = 2;
constexpr u32 D3DTADDRESS_CLAMP      = 3;
constexpr u32 D3DTADDRESS_BORDER     = 4;
constexpr u32 D3DTADDRESS_MIRRORONCE = 5;

// Each value is 1 plus a bit set of less (1), equal (2) and greater (4). D3DCMP_LESSEQUAL is 1 + 1
// + 2 = 4 and D3DCMP_NOTEQUAL is 1 + 1 + 4 = 6. Zero is no comparison, so cleared state records
// need an explicit value.
constexpr u32 D3DCMP_NEVER        = 1;
constexpr u32 D3DCMP_LESS         = 2;
constexpr u32 D3DCMP_EQUAL        = 3;
constexpr u32 D3DCMP_LESSEQUAL    = 4;
constexpr u32 D3DCMP_GREATER      = 5;
constexpr u32 D3DCMP_NOTEQUAL     = 6;
constexpr u32 D3DCMP_GREATEREQUAL = 7;
constexpr u32 D3DCMP_ALWAYS       = 8;

// Blend factors start at 1, so a zeroed field is not D3DBLEND_ZERO but no valid factor at all.
constexpr u32 D3DBLEND_ZERO         = 1;
constexpr u32 D3DBLEND_ONE          = 2;
constexpr u32 D3DBLEND_SRCCOLOR     = 3;
constexpr u32 D3DBLEND_INVSRCCOLOR  = 4;
constexpr u32 D3DBLEND_SRCALPHA     = 5;
constexpr u32 D3DBLEND_INVSRCALPHA  = 6;
constexpr u32 D3DBLEND_DESTALPHA    = 7;
constexpr u32 D3DBLEND_INVDESTALPHA = 8;
constexpr u32 D3DBLEND_DESTCOLOR    = 9;
constexpr u32 D3DBLEND_INVDESTCOLOR = 10;
constexpr u32 D3DBLEND_SRCALPHASAT  = 11;

constexpr u32 D3DBLENDOP_ADD         = 1;
// Source minus destination; D3DBLENDOP_REVSUBTRACT is destination minus source. With a source of
// 0.25 and a destination of 1, the first clamps to 0 on an ordinary colour target and the second
// leaves 0.75.
constexpr u32 D3DBLENDOP_SUBTRACT    = 2;
constexpr u32 D3DBLENDOP_REVSUBTRACT = 3;
constexpr u32 D3DBLENDOP_MIN         = 4;
constexpr u32 D3DBLENDOP_MAX         = 5;

constexpr u32 D3DCULL_NONE = 1;
// Names the winding that is thrown away, not the one that is kept: D3DCULL_CW drops clockwise
// triangles.
constexpr u32 D3DCULL_CW   = 2;
constexpr u32 D3DCULL_CCW  = 3;

constexpr u32 D3DFILL_POINT     = 1;
constexpr u32 D3DFILL_WIREFRAME = 2;
constexpr u32 D3DFILL_SOLID     = 3;

constexpr u32 D3DSHADE_FLAT    = 1;
constexpr u32 D3DSHADE_GOURAUD = 2;

constexpr u32 D3DSTENCILOP_KEEP    = 1;
constexpr u32 D3DSTENCILOP_ZERO    = 2;
constexpr u32 D3DSTENCILOP_REPLACE = 3;
// Stops at the largest stencil value, while D3DSTENCILOP_INCR wraps: in 8 bits, 255 stays 255 here
// and becomes 0 there. Counting schemes that let increments and decrements cancel in any order
// need the wrapping pair.
constexpr u32 D3DSTENCILOP_INCRSAT = 4;
constexpr u32 D3DSTENCILOP_DECRSAT = 5;
constexpr u32 D3DSTENCILOP_INVERT  = 6;
constexpr u32 D3DSTENCILOP_INCR    = 7;
constexpr u32 D3DSTENCILOP_DECR    = 8;

constexpr u32 D3DZB_FALSE = 0;
constexpr u32 D3DZB_TRUE  = 1;

constexpr u32 D3DFOG_NONE   = 0;
constexpr u32 D3DFOG_EXP    = 1;
constexpr u32 D3DFOG_EXP2   = 2;
constexpr u32 D3DFOG_LINEAR = 3;

constexpr u32 D3DMCS_MATERIAL = 0;
constexpr u32 D3DMCS_COLOR1   = 1;
constexpr u32 D3DMCS_COLOR2   = 2;

// One bit per channel, so all four make 0xF and colour without alpha makes 0x7. Zero writes no
// colour while depth and stencil can still be updated.
constexpr u32 D3DCOLORWRITEENABLE_RED   = 0x1;
constexpr u32 D3DCOLORWRITEENABLE_GREEN = 0x2;
constexpr u32 D3DCOLORWRITEENABLE_BLUE  = 0x4;
constexpr u32 D3DCOLORWRITEENABLE_ALPHA = 0x8;

constexpr u32 D3DCLIPPLANE0 = 0x1;

// Transform states (D3DTRANSFORMSTATETYPE); world matrix n is D3DTS_WORLDMATRIX(n), n below 256.
constexpr u32 D3DTS_VIEW       = 2;
constexpr u32 D3DTS_PROJECTION = 3;
// The texture matrix of stage n is 16 + n, up to D3DTS_TEXTURE7 for stage 7, matching the eight
// texture stages.
constexpr u32 D3DTS_TEXTURE0   = 16;
constexpr u32 D3DTS_TEXTURE7   = 23;
// World matrices sit above the other transforms, from 256 to 511 for indices 0 to 255. The index
// is not checked here, so a table indexed by the result must be guarded by the caller.
constexpr u32 D3DTS_WORLDMATRIX(u32 index) {
    return index + 256;
}
constexpr u32 D3DTS_WORLD = D3DTS_WORLDMATRIX(0);

// Primitive types.
constexpr u32 D3DPT_POINTLIST     = 1;
// Draw calls take a primitive count, and the type decides how many vertices that means. Ten lines
// need 20 vertices as a list and 11 as a strip; ten triangles need 30 as a list and 12 as a strip
// or fan. Range checks must convert with the right formula.
constexpr u32 D3DPT_LINELIST      = 2;
constexpr u32 D3DPT_LINESTRIP     = 3;
constexpr u32 D3DPT_TRIANGLELIST  = 4;
constexpr u32 D3DPT_TRIANGLESTRIP = 5;
constexpr u32 D3DPT_TRIANGLEFAN   = 6;

// Light types.
constexpr u32 D3DLIGHT_POINT       = 1;
constexpr u32 D3DLIGHT_SPOT        = 2;
constexpr u32 D3DLIGHT_DIRECTIONAL = 3;

// State block kinds of CreateStateBlock.
constexpr u32 D3DSBT_ALL         = 1;
constexpr u32 D3DSBT_PIXELSTATE  = 2;
constexpr u32 D3DSBT_VERTEXSTATE = 3;

// Caps bits the back end reads.
constexpr u32 D3DCAPS2_FULLSCREENGAMMA          = 0x20000;
constexpr u32 D3DDEVCAPS_HWTRANSFORMANDLIGHT    = 0x10000;
constexpr u32 D3DDEVCAPS_HWRASTERIZATION        = 0x80000;
constexpr u32 D3DPTEXTURECAPS_POW2              = 0x2;
// Has a meaning only together with D3DPTEXTURECAPS_POW2. With both bits set, other sizes work
// under restrictions, such as no mipmaps and clamped addressing; with D3DPTEXTURECAPS_POW2 alone,
// sizes must be powers of two; with that bit clear, there is no such limit.
constexpr u32 D3DPTEXTURECAPS_NONPOW2CONDITIONAL = 0x100;
constexpr u32 D3DPTEXTURECAPS_CUBEMAP           = 0x800;
constexpr u32 D3DPTEXTURECAPS_MIPMAP            = 0x4000;
constexpr u32 D3DPTEXTURECAPS_MIPCUBEMAP        = 0x10000;
constexpr u32 D3DPTEXTURECAPS_CUBEMAP_POW2      = 0x20000;
constexpr u32 D3DPTFILTERCAPS_MINFPOINT         = 0x100;
constexpr u32 D3DPTFILTERCAPS_MINFLINEAR        = 0x200;
constexpr u32 D3DPTFILTERCAPS_MINFANISOTROPIC   = 0x400;
constexpr u32 D3DPTFILTERCAPS_MIPFPOINT         = 0x10000;
constexpr u32 D3DPTFILTERCAPS_MIPFLINEAR        = 0x20000;

// Builds the first token of a pixel shader, which is also the form caps use: 2.0 is 0xFFFF0200.
// Larger versions compare greater within one kind, but a pixel version is above every vertex
// version because of the high half. The minor number is not masked, so it must stay below 256.
constexpr u32 D3DPS_VERSION(u32 major, u32 minor) {
    return 0xFFFF0000u | (major << 8) | minor;
}
constexpr u32 D3DVS_VERSION(u32 major, u32 minor) {
    return 0xFFFE0000u | (major << 8) | minor;
}
// Drops the high half, so it works for pixel and vertex versions alike: 0xFFFF0104 gives 1, and
// D3DSHADER_VERSION_MINOR gives 4. The kind of shader has to be checked separately.
constexpr u32 D3DSHADER_VERSION_MAJOR(u32 version) {
    return (version >> 8) & 0xFF;
}
constexpr u32 D3DSHADER_VERSION_MINOR(u32 version) {
    return version & 0xFF;
}

// ---- Shader tokens -------------------------------------------------------------------------------------
// A shader is a stream of 32-bit tokens: the version token, instructions, the end token. An
// instruction token has bit 31 clear: the opcode in bits 0-15, controls in 16-23 and, from version
// 2.0 on, the count of its parameter tokens in 24-27. Parameter tokens have bit 31 set.
constexpr u32 D3DSIO_NOP          = 0;
constexpr u32 D3DSIO_MOV          = 1;
constexpr u32 D3DSIO_ADD          = 2;
constexpr u32 D3DSIO_SUB          = 3;
constexpr u32 D3DSIO_MAD          = 4;
constexpr u32 D3DSIO_MUL          = 5;
constexpr u32 D3DSIO_RCP          = 6;
constexpr u32 D3DSIO_RSQ          = 7;
constexpr u32 D3DSIO_DP3          = 8;
constexpr u32 D3DSIO_DP4          = 9;
constexpr u32 D3DSIO_MIN          = 10;
constexpr u32 D3DSIO_MAX          = 11;
constexpr u32 D3DSIO_SLT          = 12;
constexpr u32 D3DSIO_SGE          = 13;
constexpr u32 D3DSIO_EXP          = 14;
constexpr u32 D3DSIO_LOG          = 15;
constexpr u32 D3DSIO_LIT          = 16;
constexpr u32 D3DSIO_DST          = 17;
constexpr u32 D3DSIO_LRP          = 18;
constexpr u32 D3DSIO_FRC          = 19;
// The matrix instructions are macros that read consecutive constant registers, one per result
// component. A 4 x 4 multiply whose matrix operand is c0 also reads c1 to c3, so register limits
// have to count all four.
constexpr u32 D3DSIO_M4x4         = 20;
constexpr u32 D3DSIO_M4x3         = 21;
constexpr u32 D3DSIO_M3x4         = 22;
constexpr u32 D3DSIO_M3x3         = 23;
constexpr u32 D3DSIO_M3x2         = 24;
constexpr u32 D3DSIO_CALL         = 25;
constexpr u32 D3DSIO_CALLNZ       = 26;
constexpr u32 D3DSIO_LOOP         = 27;
constexpr u32 D3DSIO_RET          = 28;
constexpr u32 D3DSIO_ENDLOOP      = 29;
constexpr u32 D3DSIO_LABEL        = 30;
constexpr u32 D3DSIO_DCL          = 31;
constexpr u32 D3DSIO_POW          = 32;
constexpr u32 D3DSIO_CRS          = 33;
constexpr u32 D3DSIO_SGN          = 34;
constexpr u32 D3DSIO_ABS          = 35;
constexpr u32 D3DSIO_NRM          = 36;
constexpr u32 D3DSIO_SINCOS       = 37;
constexpr u32 D3DSIO_REP          = 38;
constexpr u32 D3DSIO_ENDREP       = 39;
constexpr u32 D3DSIO_IF           = 40;
constexpr u32 D3DSIO_IFC          = 41;
constexpr u32 D3DSIO_ELSE         = 42;
constexpr u32 D3DSIO_ENDIF        = 43;
constexpr u32 D3DSIO_BREAK        = 44;
constexpr u32 D3DSIO_BREAKC       = 45;
constexpr u32 D3DSIO_MOVA         = 46;
constexpr u32 D3DSIO_DEFB         = 47;
constexpr u32 D3DSIO_DEFI         = 48;
constexpr u32 D3DSIO_TEXCOORD     = 64;
constexpr u32 D3DSIO_TEXKILL      = 65;
constexpr u32 D3DSIO_TEX          = 66;
constexpr u32 D3DSIO_TEXBEM       = 67;
constexpr u32 D3DSIO_TEXBEML      = 68;
constexpr u32 D3DSIO_TEXREG2AR    = 69;
constexpr u32 D3DSIO_TEXREG2GB    = 70;
constexpr u32 D3DSIO_TEXM3x2PAD   = 71;
constexpr u32 D3DSIO_TEXM3x2TEX   = 72;
constexpr u32 D3DSIO_TEXM3x3PAD   = 73;
constexpr u32 D3DSIO_TEXM3x3TEX   = 74;
constexpr u32 D3DSIO_TEXM3x3SPEC  = 76;
constexpr u32 D3DSIO_TEXM3x3VSPEC = 77;
constexpr u32 D3DSIO_EXPP         = 78;
constexpr u32 D3DSIO_LOGP         = 79;
constexpr u32 D3DSIO_CND          = 80;
constexpr u32 D3DSIO_DEF          = 81;
constexpr u32 D3DSIO_TEXREG2RGB   = 82;
constexpr u32 D3DSIO_TEXDP3TEX    = 83;
constexpr u32 D3DSIO_TEXM3x2DEPTH = 84;
constexpr u32 D3DSIO_TEXDP3       = 85;
constexpr u32 D3DSIO_TEXM3x3      = 86;
constexpr u32 D3DSIO_TEXDEPTH     = 87;
constexpr u32 D3DSIO_CMP          = 88;
constexpr u32 D3DSIO_BEM          = 89;
constexpr u32 D3DSIO_DP2ADD       = 90;
constexpr u32 D3DSIO_DSX          = 91;
constexpr u32 D3DSIO_DSY          = 92;
constexpr u32 D3DSIO_TEXLDD       = 93;
constexpr u32 D3DSIO_SETP         = 94;
constexpr u32 D3DSIO_TEXLDL       = 95;
constexpr u32 D3DSIO_BREAKP       = 96;
constexpr u32 D3DSIO_PHASE        = 0xFFFD;
// A comment carries its length in bits 16 to 30 and not in the instruction-length field, so it has
// to be recognised before the general length is used.
constexpr u32 D3DSIO_COMMENT      = 0xFFFE;
constexpr u32 D3DSIO_END          = 0xFFFF;

constexpr u32 D3DSI_OPCODE_MASK       = 0x0000FFFF;
// Counts the tokens after the instruction token, without that token itself. For 0x03000005, a
// multiply, the length is 3 and the next instruction is 4 tokens on. Version 1 shaders leave the
// field at zero, so their lengths must come from the opcode.
constexpr u32 D3DSI_INSTLENGTH_MASK   = 0x0F000000;
constexpr u32 D3DSI_INSTLENGTH_SHIFT  = 24;
constexpr u32 D3DSI_COISSUE           = 0x40000000;
// The comment length in 32-bit tokens, again without the comment token. 0x0003FFFE means that 3
// tokens of data follow; reading D3DSI_INSTLENGTH_MASK from it would give 0 and walk into the
// data.
constexpr u32 D3DSI_COMMENTSIZE_MASK  = 0x7FFF0000;
constexpr u32 D3DSI_COMMENTSIZE_SHIFT = 16;
// The same value ends vertex and pixel shaders. It marks the end only where an instruction token
// is expected, since comment data or constants could contain the same number.
constexpr u32 D3DVS_END()  {
    return 0x0000FFFF;
}
constexpr u32 D3DPS_END() {
    return 0x0000FFFF;
}

// Parameter tokens: register number in bits 0-10, the type split over bits 28-30 and 11-12.
constexpr u32 D3DSP_REGNUM_MASK          = 0x000007FF;
constexpr u32 D3DSP_REGTYPE_MASK         = 0x70000000;
constexpr u32 D3DSP_REGTYPE_SHIFT        = 28;
constexpr u32 D3DSP_REGTYPE_MASK2        = 0x00001800;
// Shifts by 8 although the field starts at bit 11, so that the two bits land directly at positions
// 3 and 4 of the register type, above the three low bits.
constexpr u32 D3DSP_REGTYPE_SHIFT2       = 8;
// Marks a register indexed by an address or loop register. From version 2.0 on, a further token
// naming that register follows, and the instruction's length includes it, so parameters cannot be
// counted one token each.
constexpr u32 D3DSHADER_ADDRMODE_RELATIVE = 0x2000;
// On a destination, bits 16 to 19 enable x, y, z and w. On a source, the same area from bit 16
// holds the swizzle, two bits per component, where the unchanged order xyzw is 0xE4, or 0x00E40000
// in place. Which reading applies depends on the parameter's position.
constexpr u32 D3DSP_WRITEMASK_ALL        = 0x000F0000;
constexpr u32 D3DSP_SWIZZLE_SHIFT        = 16;
constexpr u32 D3DSP_SRCMOD_SHIFT         = 24;
// The token after a vertex input declaration combines a D3DDECLUSAGE_* value with an index from
// bit 16. Texture coordinate set 2 is 0x80020005, with bit 31 marking it as a parameter token.
constexpr u32 D3DSP_DCL_USAGE_MASK       = 0x0000001F;
constexpr u32 D3DSP_DCL_USAGEINDEX_SHIFT = 16;
constexpr u32 D3DSP_TEXTURETYPE_SHIFT    = 27;

constexpr u32 D3DSPR_TEMP        = 0;
constexpr u32 D3DSPR_INPUT       = 1;
constexpr u32 D3DSPR_CONST       = 2;
// Type 3 means the address register in a vertex shader and a texture register in a pixel shader,
// so a register type cannot be read without the shader kind. Type 6 likewise depends on the vertex
// shader's version.
constexpr u32 D3DSPR_ADDR        = 3;  // vertex shaders
constexpr u32 D3DSPR_TEXTURE     = 3;  // pixel shaders
constexpr u32 D3DSPR_RASTOUT     = 4;
constexpr u32 D3DSPR_ATTROUT     = 5;
constexpr u32 D3DSPR_TEXCRDOUT   = 6;
constexpr u32 D3DSPR_OUTPUT      = 6;  // vertex shaders 3.0
constexpr u32 D3DSPR_CONSTINT    = 7;
constexpr u32 D3DSPR_COLOROUT    = 8;
constexpr u32 D3DSPR_DEPTHOUT    = 9;
constexpr u32 D3DSPR_SAMPLER     = 10;
// Continues the float constants, because the register number has only 11 bits and ends at 2047.
// Register 2 of this type is constant 2050, and D3DSPR_CONST3 and D3DSPR_CONST4 continue from 4096
// and 6144.
constexpr u32 D3DSPR_CONST2      = 11;
constexpr u32 D3DSPR_CONST3      = 12;
constexpr u32 D3DSPR_CONST4      = 13;
constexpr u32 D3DSPR_CONSTBOOL   = 14;
constexpr u32 D3DSPR_LOOP        = 15;
constexpr u32 D3DSPR_TEMPFLOAT16 = 16;
constexpr u32 D3DSPR_MISCTYPE    = 17;
constexpr u32 D3DSPR_LABEL       = 18;
constexpr u32 D3DSPR_PREDICATE   = 19;

// Joins the two halves of the split type. For 0xA0000800 the bits at 28 to 30 give 2 and bit 11
// gives 8, together 10, D3DSPR_SAMPLER. Reading the first half alone would report D3DSPR_CONST.
constexpr u32 D3DSP_REGTYPE(u32 token) {
    return ((token & D3DSP_REGTYPE_MASK) >> D3DSP_REGTYPE_SHIFT) |
           ((token & D3DSP_REGTYPE_MASK2) >> D3DSP_REGTYPE_SHIFT2);
}

// Vertex formats
constexpr u32 D3DFVF_XYZ               = 0x2;
constexpr u32 D3DFVF_XYZRHW            = 0x4;
constexpr u32 D3DFVF_XYZB1             = 0x6;
constexpr u32 D3DFVF_XYZB2             = 0x8;
constexpr u32 D3DFVF_XYZB3             = 0xA;
constexpr u32 D3DFVF_XYZB4             = 0xC;
constexpr u32 D3DFVF_XYZB5             = 0xE;
constexpr u32 D3DFVF_XYZW              = 0x4002;
// The position codes are values of one field, not independent flags: D3DFVF_XYZB1, 0x6, contains
// the bits of both D3DFVF_XYZ and D3DFVF_XYZRHW. Mask first, then compare for equality.
constexpr u32 D3DFVF_POSITION_MASK     = 0x400E;
constexpr u32 D3DFVF_NORMAL            = 0x10;
constexpr u32 D3DFVF_PSIZE             = 0x20;
constexpr u32 D3DFVF_DIFFUSE           = 0x40;
constexpr u32 D3DFVF_SPECULAR          = 0x80;
constexpr u32 D3DFVF_TEXCOUNT_MASK     = 0xF00;
// Turns the field into a number of coordinate sets. For 0x142, position, diffuse and one set, the
// shift gives 1, and the vertex takes 12 + 4 + 8 = 24 bytes with the default two floats per set.
constexpr u32 D3DFVF_TEXCOUNT_SHIFT    = 8;
constexpr u32 D3DFVF_TEX1              = 0x100;
// The last blend value then holds four index bytes instead of a float weight. D3DFVF_XYZB4 with
// this flag has three float weights and one index value, while its size stays 12 + 16 = 28 bytes.
constexpr u32 D3DFVF_LASTBETA_UBYTE4   = 0x1000;
constexpr u32 D3DFVF_LASTBETA_D3DCOLOR = 0x8000;

constexpr u8 D3DDECLTYPE_FLOAT1   = 0;
constexpr u8 D3DDECLTYPE_FLOAT2   = 1;
constexpr u8 D3DDECLTYPE_FLOAT3   = 2;
constexpr u8 D3DDECLTYPE_FLOAT4   = 3;
// Four bytes read by shaders as colour channels from 0 to 1, with red and blue put in order from
// the packed ARGB value. D3DDECLTYPE_UBYTE4 has the same size but delivers whole numbers from 0 to
// 255, as bone indices need.
constexpr u8 D3DDECLTYPE_D3DCOLOR = 4;
constexpr u8 D3DDECLTYPE_UBYTE4   = 5;
constexpr u8 D3DDECLTYPE_SHORT2   = 6;
constexpr u8 D3DDECLTYPE_SHORT4   = 7;
constexpr u8 D3DDECLTYPE_UNUSED   = 17;

constexpr u8 D3DDECLMETHOD_DEFAULT = 0;

constexpr u8 D3DDECLUSAGE_POSITION     = 0;
constexpr u8 D3DDECLUSAGE_BLENDWEIGHT  = 1;
constexpr u8 D3DDECLUSAGE_BLENDINDICES = 2;
constexpr u8 D3DDECLUSAGE_NORMAL       = 3;
constexpr u8 D3DDECLUSAGE_PSIZE        = 4;
constexpr u8 D3DDECLUSAGE_TEXCOORD     = 5;
constexpr u8 D3DDECLUSAGE_TANGENT      = 6;
constexpr u8 D3DDECLUSAGE_BINORMAL     = 7;
// A position already in screen space, the declaration counterpart of D3DFVF_XYZRHW; such vertices
// skip vertex processing.
constexpr u8 D3DDECLUSAGE_POSITIONT    = 9;
constexpr u8 D3DDECLUSAGE_COLOR        = 10;
constexpr u8 D3DDECLUSAGE_FOG          = 11;

// DirectDraw surface caps of the video-memory query.
constexpr u32 DDSCAPS_3DDEVICE    = 0x2000;
constexpr u32 DDSCAPS_LOCALVIDMEM = 0x10000000;

// ---- Records -----------------------------------------------------------------------------------------
struct RECT {
    i32 left, top, right, bottom;
};

// Shader version fields use the D3DVS_VERSION and D3DPS_VERSION encoding, so support is tested by
// comparing with a value of the same kind, for example PixelShaderVersion at least
// D3DPS_VERSION(2, 0).
struct D3DCAPS9 {
    u32   DeviceType;
    u32   AdapterOrdinal;
    u32   Caps2;
    u32   DevCaps;
    u32   TextureCaps;
    u32   TextureFilterCaps;
    u32   CubeTextureFilterCaps;
    u32   MaxAnisotropy;
    u32   MaxUserClipPlanes;
    u32   MaxTextureBlendStages;
    u32   MaxSimultaneousTextures;
    u32   VertexShaderVersion;
    u32   MaxVertexShaderConst;
    u32   PixelShaderVersion;
    u32   MaxTextureWidth;
    u32   MaxTextureHeight;
    u32   MaxActiveLights;
    u32   MaxPrimitiveCount;
    u32   MaxVertexIndex;
    u32   MaxStreamStride;
};

struct D3DADAPTER_IDENTIFIER9 {
    char Driver[512];
    char Description[512];
    char DeviceName[32];
    // Each part takes 16 bits: version 9.14.10.1000 is 0x0009000E000A03E8.
    u64  DriverVersion;  // product, version in the high part; sub-version, build in the low part
    u32  VendorId;
    u32  DeviceId;
    u32  SubSysId;
    u32  Revision;
};

struct D3DDISPLAYMODE {
    u32 Width;
    u32 Height;
    u32 RefreshRate;
    u32 Format;
};

// Passed by non-const pointer to CreateDevice and Reset. In Direct3D 9 the runtime may fill in
// values left at zero, such as a windowed back buffer's size, so keep a separate copy if the
// original request is needed again.
struct D3DPRESENT_PARAMETERS {
    u32   BackBufferWidth;
    u32   BackBufferHeight;
    u32   BackBufferFormat;
    u32   BackBufferCount;
    u32   MultiSampleType;
    u32   MultiSampleQuality;
    u32   SwapEffect;
    void* hDeviceWindow;
    u32   Windowed;
    u32   EnableAutoDepthStencil;
    u32   AutoDepthStencilFormat;
    u32   Flags;
    u32   FullScreen_RefreshRateInHz;
    u32   PresentationInterval;
};

struct D3DSURFACE_DESC {
    u32 Format;
    u32 Type;
    u32 Usage;
    u32 Pool;
    u32 MultiSampleType;
    u32 MultiSampleQuality;
    u32 Width;
    u32 Height;
};

// Pitch is the distance in bytes between rows and can exceed the width times the texel size, so
// rows are reached by adding Pitch each time, not by treating the memory as one packed block. For
// DXT formats a step covers four texel rows. pBits points at the top-left of the locked rectangle.
struct D3DLOCKED_RECT {
    i32   Pitch;
    void* pBits;
};

struct D3DVIEWPORT9 {
    u32   X;
    u32   Y;
    u32   Width;
    u32   Height;
    float MinZ;
    float MaxZ;
};

// Entries cover the full 16 bits, so an unchanged ramp maps level i to i * 257: 0 stays 0 and 255
// becomes 65535. Storing plain 8-bit values would turn the screen almost black.
struct D3DGAMMARAMP {
    u16 red[256];
    u16 green[256];
    u16 blue[256];
};

struct D3DCOLORVALUE {
    float r, g, b, a;
};
struct D3DMATERIAL9 {
    D3DCOLORVALUE Diffuse;
    D3DCOLORVALUE Ambient;
    D3DCOLORVALUE Specular;
    D3DCOLORVALUE Emissive;
    float         Power;
};

struct D3DVECTOR {
    float x, y, z;
};

// Row-major: _41.._43 is the translation of a row-vector transform.
struct D3DMATRIX {
    // The first index is the row, so a translation by (5, 0, 0) has m[3][0] = 5. With row vectors,
    // transforms combine from left to right: world, then view, then projection.
    float m[4][4];
};
static_assert(sizeof(D3DMATRIX) == 64);

// Which fields matter depends on Type: directional lights use Direction and no Position, Range or
// attenuation, and only spot lights use Falloff, Theta and Phi. Attenuation divides by a0 + a1 * d
// + a2 * d * d, so leaving all three at zero gives no usable falloff.
struct D3DLIGHT9 {
    u32           Type;
    D3DCOLORVALUE Diffuse;
    D3DCOLORVALUE Specular;
    D3DCOLORVALUE Ambient;
    D3DVECTOR     Position;
    D3DVECTOR     Direction;
    float         Range;
    float         Falloff;
    float         Attenuation0;
    float         Attenuation1;
    float         Attenuation2;
    float         Theta;
    float         Phi;
};
// 4 bytes of type, 3 * 16 of colours, 2 * 12 of vectors and 7 * 4 of scalars make 104, so the
// check also proves that there is no padding.
static_assert(sizeof(D3DLIGHT9) == 104);

struct D3DVERTEXELEMENT9 {
    u16 Stream;
    u16 Offset;
    u8  Type;
    u8  Method;
    u8  Usage;
    u8  UsageIndex;
};
static_assert(sizeof(D3DVERTEXELEMENT9) == 8);
// Declarations are passed without a length, so the array must finish with this element; its stream
// number 0xFF marks the end. Leaving it out makes the reader run past the array.
constexpr D3DVERTEXELEMENT9 D3DDECL_END = {0xFF, 0, D3DDECLTYPE_UNUSED, 0, 0, 0};

struct DXGI_ADAPTER_DESC {
    char16_t Description[128];
    u32      VendorId;
    u32      DeviceId;
    u32      SubSysId;
    u32      Revision;
    u64      DedicatedVideoMemory;
    u64      DedicatedSystemMemory;
    u64      SharedSystemMemory;
};

struct DDSCAPS2 {
    u32 dwCaps;
    u32 dwCaps2;
    u32 dwCaps3;
    u32 dwCaps4;
};

struct GUID {
    u32 Data1;
    u16 Data2;
    u16 Data3;
    u8  Data4[8];
};
extern const GUID IID_IDXGIFactory;
extern const GUID IID_IDirectDraw7;

// ---- Interfaces ----------------------------------------------------------------------------------------
// Reference counted as the documented objects are: a creation or a Get hands out one reference,
// Release drops one, and the object goes at zero.
class IUnknown {
public:
    virtual u32 AddRef()  = 0;
    // Drop the pointer after releasing your own reference, even if the returned count is not zero,
    // because the remaining references belong to others.
    virtual u32 Release() = 0;

protected:
    // Protected, so deleting through an interface pointer does not compile and Release stays the
    // way for callers to give an object up.
    virtual ~IUnknown() = default;
};

// What every resource of a device has: a priority for the managed pool's eviction order, a preload
// into video memory, and its kind (D3DRTYPE_*). Priorities and preloads concern managed resources;
// on others SetPriority answers 0 and changes nothing.
class IDirect3DResource9 : public IUnknown {
public:
    virtual u32  SetPriority(u32 priority) = 0;  // answers the previous priority
    virtual u32  GetPriority()             = 0;
    virtual void PreLoad()                 = 0;
    virtual u32  GetType()                 = 0;
};

// A surface of its own, the back buffer, or one level (of one face) of a texture. A texture's level
// shares the texture's reference count: a reference to it keeps the whole texture.
class IDirect3DSurface9 : public IDirect3DResource9 {
public:
    virtual HRESULT GetDesc(D3DSURFACE_DESC* desc)                              = 0;
    // A null rect locks the whole surface. Each successful lock needs its UnlockRect, and the
    // memory handed out must not be used after it.
    virtual HRESULT LockRect(D3DLOCKED_RECT* locked, const RECT* rect, u32 flags) = 0;
    virtual HRESULT UnlockRect()                                                 = 0;
};

class IDirect3DVertexBuffer9 : public IDirect3DResource9 {
public:
    // Offset and size are in bytes, and the returned pointer already stands at the offset. In
    // Direct3D 9, zero for both means the whole buffer.
    virtual HRESULT Lock(u32 offset, u32 bytes, void** data, u32 flags) = 0;
    virtual HRESULT Unlock()                                             = 0;
};

class IDirect3DIndexBuffer9 : public IDirect3DResource9 {
public:
    // Takes bytes although draws count in indices: index 30 of a 16-bit buffer is at offset 60.
    virtual HRESULT Lock(u32 offset, u32 bytes, void** data, u32 flags) = 0;
    virtual HRESULT Unlock()                                             = 0;
};

// A texture: levels of decreasing size, each half the one before (at least 1). SetLOD names the
// first level drawn of a managed texture (others answer 0 and keep 0).
class IDirect3DBaseTexture9 : public IDirect3DResource9 {
public:
    virtual u32 SetLOD(u32 lod)     = 0;  // answers the previous level
    virtual u32 GetLOD()            = 0;
    // A full chain ends when both sides reach 1. For 256 x 64 that is 9 levels, with the height
    // already at 1 from level 6 on.
    virtual u32 GetLevelCount()     = 0;
};

// Locks of a level mark it dirty (unless D3DLOCK_NO_DIRTY_UPDATE or D3DLOCK_READONLY); the dirty
// region of a system-memory texture is what UpdateTexture copies, after which it is clean.
class IDirect3DTexture9 : public IDirect3DBaseTexture9 {
public:
    virtual HRESULT GetLevelDesc(u32 level, D3DSURFACE_DESC* desc)                           = 0;
    // The reference handed out counts on the texture, so a forgotten Release here keeps the whole
    // texture alive, and for a default-pool texture makes Reset fail.
    virtual HRESULT GetSurfaceLevel(u32 level, IDirect3DSurface9** surface)                  = 0;
    virtual HRESULT LockRect(u32 level, D3DLOCKED_RECT* locked, const RECT* rect, u32 flags) = 0;
    virtual HRESULT UnlockRect(u32 level)                                                    = 0;
    virtual HRESULT AddDirtyRect(const RECT* rect)                                           = 0;  // null: all
};

class IDirect3DCubeTexture9 : public IDirect3DBaseTexture9 {
public:
    virtual HRESULT GetLevelDesc(u32 level, D3DSURFACE_DESC* desc)                                     = 0;
    virtual HRESULT GetCubeMapSurface(u32 face, u32 level, IDirect3DSurface9** surface)                = 0;
    virtual HRESULT LockRect(u32 face, u32 level, D3DLOCKED_RECT* locked, const RECT* rect, u32 flags) = 0;
    virtual HRESULT UnlockRect(u32 face, u32 level)                                                    = 0;
    virtual HRESULT AddDirtyRect(u32 face, const RECT* rect)                                           = 0;
};

// Shaders keep a copy of the token stream they were made from, end token included.
class IDirect3DVertexShader9 : public IUnknown {
public:
    // data null: *bytes receives the size of the stream.
    virtual HRESULT GetFunction(void* data, u32* bytes) = 0;
};

class IDirect3DPixelShader9 : public IUnknown {
public:
    virtual HRESULT GetFunction(void* data, u32* bytes) = 0;
};

// A set of device states with their values: Apply sets them on the device, Capture reads the
// device's current values of the same states into the block.
class IDirect3DStateBlock9 : public IUnknown {
public:
    virtual HRESULT Capture() = 0;
    virtual HRESULT Apply()   = 0;
};

class IDirect3DVertexDeclaration9 : public IUnknown {
public:
    // elements null: *count receives the element count, end included.
    virtual HRESULT GetDeclaration(D3DVERTEXELEMENT9* elements, u32* count) = 0;
};

class IDirect3DDevice9 : public IUnknown {
public:
    // Ask this before drawing again after a loss: D3DERR_DEVICELOST means wait,
    // D3DERR_DEVICENOTRESET means release what blocks Reset and call it, and D3D_OK means carry
    // on.
    virtual HRESULT TestCooperativeLevel()                                                                  = 0;
    virtual HRESULT EvictManagedResources()                                                                 = 0;
    virtual HRESULT GetDisplayMode(u32 swapChain, D3DDISPLAYMODE* mode)                                     = 0;
    // Before calling, release default-pool resources, state blocks and references to the back
    // buffer, otherwise the call is refused. Afterwards, create them again and set the device
    // states anew, since Direct3D 9 returns them to their defaults.
    virtual HRESULT Reset(D3DPRESENT_PARAMETERS* parameters)                                                = 0;
    virtual HRESULT Present(const RECT* source, const RECT* dest, void* window, const void* dirtyRegion)     = 0;
    virtual HRESULT GetBackBuffer(u32 swapChain, u32 index, u32 type, IDirect3DSurface9** surface)          = 0;
    virtual HRESULT SetDialogBoxMode(u32 enable)                                                            = 0;
    virtual void    SetGammaRamp(u32 swapChain, u32 flags, const D3DGAMMARAMP* ramp)                        = 0;
    virtual void    GetGammaRamp(u32 swapChain, D3DGAMMARAMP* ramp)                                         = 0;
    virtual HRESULT CreateVertexBuffer(u32 bytes, u32 usage, u32 fvf, u32 pool, IDirect3DVertexBuffer9** buffer,
                                       void** shared)                                                       = 0;
    virtual HRESULT CreateIndexBuffer(u32 bytes, u32 usage, u32 format, u32 pool, IDirect3DIndexBuffer9** buffer,
                                      void** shared)                                                        = 0;
    virtual HRESULT CreateRenderTarget(u32 width, u32 height, u32 format, u32 multiSample, u32 quality,
                                       u32 lockable, IDirect3DSurface9** surface, void** shared)            = 0;
    virtual HRESULT CreateDepthStencilSurface(u32 width, u32 height, u32 format, u32 multiSample, u32 quality,
                                              u32 discard, IDirect3DSurface9** surface, void** shared)      = 0;
    // Copies without scaling or conversion, so the destination must be a system-memory surface of
    // the same size and format as the render target.
    virtual HRESULT GetRenderTargetData(IDirect3DSurface9* renderTarget, IDirect3DSurface9* dest)           = 0;
    virtual HRESULT StretchRect(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* dest,
                                const RECT* destRect, u32 filter)                                           = 0;
    virtual HRESULT CreateOffscreenPlainSurface(u32 width, u32 height, u32 format, u32 pool,
                                                IDirect3DSurface9** surface, void** shared)                 = 0;
    // In Direct3D 9, setting target 0 also resets the viewport to the whole new surface, so
    // SetViewport belongs after this call and not before it.
    virtual HRESULT SetRenderTarget(u32 index, IDirect3DSurface9* surface)                                  = 0;
    virtual HRESULT GetRenderTarget(u32 index, IDirect3DSurface9** surface)                                 = 0;
    virtual HRESULT SetDepthStencilSurface(IDirect3DSurface9* surface)                                      = 0;
    virtual HRESULT GetDepthStencilSurface(IDirect3DSurface9** surface)                                     = 0;
    virtual HRESULT BeginScene()                                                                            = 0;
    virtual HRESULT EndScene()                                                                              = 0;
    // With a count of 0 and null rects the whole viewport is cleared, not the whole surface, so a
    // small viewport leaves the rest untouched.
    virtual HRESULT Clear(u32 count, const RECT* rects, u32 flags, u32 color, float z, u32 stencil)         = 0;
    virtual HRESULT SetViewport(const D3DVIEWPORT9* viewport)                                               = 0;
    virtual HRESULT GetViewport(D3DVIEWPORT9* viewport)                                                     = 0;
    virtual HRESULT SetMaterial(const D3DMATERIAL9* material)                                               = 0;
    virtual HRESULT SetRenderState(u32 state, u32 value)                                                    = 0;
    virtual HRESULT GetRenderState(u32 state, u32* value)                                                   = 0;
    virtual HRESULT CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements,
                                            IDirect3DVertexDeclaration9** declaration)                      = 0;
    // A declaration and a vertex format code are two ways to set the same state, so the later of
    // SetVertexDeclaration and SetFVF wins.
    virtual HRESULT SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration)                          = 0;
    virtual HRESULT SetFVF(u32 fvf)                                                                         = 0;
    // Offset and stride are in bytes, and vertex n is read at offset + n * stride. With offset 48
    // and stride 24, vertex 2 starts at byte 96.
    virtual HRESULT SetStreamSource(u32 stream, IDirect3DVertexBuffer9* buffer, u32 offset, u32 stride)     = 0;
    virtual HRESULT SetIndices(IDirect3DIndexBuffer9* buffer)                                               = 0;

    virtual HRESULT GetDeviceCaps(D3DCAPS9* caps)                                                           = 0;
    virtual HRESULT GetMaterial(D3DMATERIAL9* material)                                                     = 0;

    // Textures. levels 0: the whole chain down to 1 x 1.
    virtual HRESULT CreateTexture(u32 width, u32 height, u32 levels, u32 usage, u32 format, u32 pool,
                                  IDirect3DTexture9** texture, void** shared)                               = 0;
    virtual HRESULT CreateCubeTexture(u32 edge, u32 levels, u32 usage, u32 format, u32 pool,
                                      IDirect3DCubeTexture9** texture, void** shared)                       = 0;
    // The dirty region of a system-memory source into a default-pool destination of the same kind
    // and format; the destination's first level matches one of the source's.
    virtual HRESULT UpdateTexture(IDirect3DBaseTexture9* source, IDirect3DBaseTexture9* dest)              = 0;
    // sampler: 0-15, D3DDMAPSAMPLER, D3DVERTEXTEXTURESAMPLER0-3.
    virtual HRESULT SetTexture(u32 sampler, IDirect3DBaseTexture9* texture)                                 = 0;
    // Hands out a reference that the caller must release; doing this every frame without a Release
    // leaks the texture.
    virtual HRESULT GetTexture(u32 sampler, IDirect3DBaseTexture9** texture)                                = 0;
    virtual HRESULT SetSamplerState(u32 sampler, u32 type, u32 value)                                       = 0;
    virtual HRESULT GetSamplerState(u32 sampler, u32 type, u32* value)                                      = 0;
    virtual HRESULT SetTextureStageState(u32 stage, u32 type, u32 value)                                    = 0;
    virtual HRESULT GetTextureStageState(u32 stage, u32 type, u32* value)                                   = 0;

    // Fixed-function transforms, lights and user clip planes.
    virtual HRESULT SetTransform(u32 state, const D3DMATRIX* matrix)                                        = 0;
    virtual HRESULT GetTransform(u32 state, D3DMATRIX* matrix)                                              = 0;
    virtual HRESULT SetLight(u32 index, const D3DLIGHT9* light)                                             = 0;
    virtual HRESULT GetLight(u32 index, D3DLIGHT9* light)                                                   = 0;
    // A light never set is made with the default light (white, directional along +z) when enabled.
    virtual HRESULT LightEnable(u32 index, u32 enable)                                                      = 0;
    virtual HRESULT GetLightEnable(u32 index, u32* enable)                                                  = 0;
    // Reads four floats a, b, c and d; points where a * x + b * y + c * z + d * w is at least 0
    // are kept.
    virtual HRESULT SetClipPlane(u32 index, const float* plane)                                             = 0;
    virtual HRESULT GetClipPlane(u32 index, float* plane)                                                   = 0;

    // Draws: inside a scene, with a vertex declaration or code set, every vertex read inside stream 0
    // and every index inside the index buffer and the vertex range given.
    virtual HRESULT DrawPrimitive(u32 type, u32 startVertex, u32 primitiveCount)                           = 0;
    // The vertex used is baseVertex plus the index, and minIndex and vertexCount describe the
    // indices before that addition. With baseVertex 100, minIndex 0 and vertexCount 4, vertices
    // 100 to 103 are read. Two list triangles from startIndex 6 use indices 6 to 11.
    virtual HRESULT DrawIndexedPrimitive(u32 type, i32 baseVertex, u32 minIndex, u32 vertexCount,
                                         u32 startIndex, u32 primitiveCount)                               = 0;
    // Vertices from the caller's memory; stream 0 is unbound afterwards.
    virtual HRESULT DrawPrimitiveUP(u32 type, u32 primitiveCount, const void* vertices, u32 stride)        = 0;

    // Shaders from token streams; refused beyond the device's versions and the version's limits.
    virtual HRESULT CreateVertexShader(const u32* tokens, IDirect3DVertexShader9** shader)                  = 0;
    // Null returns vertex processing to the fixed-function pipeline with its transforms and
    // lights.
    virtual HRESULT SetVertexShader(IDirect3DVertexShader9* shader)                                         = 0;
    virtual HRESULT GetVertexShader(IDirect3DVertexShader9** shader)                                        = 0;
    virtual HRESULT CreatePixelShader(const u32* tokens, IDirect3DPixelShader9** shader)                    = 0;
    virtual HRESULT SetPixelShader(IDirect3DPixelShader9* shader)                                           = 0;
    virtual HRESULT GetPixelShader(IDirect3DPixelShader9** shader)                                          = 0;
    // Start and count are in registers of four floats. A 4 x 4 matrix at start 4 has a count of 4,
    // reads 16 floats and fills c4 to c7.
    virtual HRESULT SetVertexShaderConstantF(u32 start, const float* values, u32 count)                     = 0;
    virtual HRESULT GetVertexShaderConstantF(u32 start, float* values, u32 count)                           = 0;
    virtual HRESULT SetPixelShaderConstantF(u32 start, const float* values, u32 count)                      = 0;
    virtual HRESULT GetPixelShaderConstantF(u32 start, float* values, u32 count)                            = 0;

    // State blocks: between Begin and End the state calls are recorded into the block, not done.
    virtual HRESULT BeginStateBlock()                                                                       = 0;
    virtual HRESULT EndStateBlock(IDirect3DStateBlock9** block)                                             = 0;
    virtual HRESULT CreateStateBlock(u32 type, IDirect3DStateBlock9** block)                                = 0;
};

class IDirect3D9 : public IUnknown {
public:
    virtual u32     GetAdapterCount()                                                                     = 0;
    virtual HRESULT GetAdapterIdentifier(u32 adapter, u32 flags, D3DADAPTER_IDENTIFIER9* identifier)      = 0;
    virtual u32     GetAdapterModeCount(u32 adapter, u32 format)                                          = 0;
    // Mode runs from 0 to one below GetAdapterModeCount for the same adapter and format; a count
    // taken for another format does not fit.
    virtual HRESULT EnumAdapterModes(u32 adapter, u32 format, u32 mode, D3DDISPLAYMODE* out)              = 0;
    virtual HRESULT GetAdapterDisplayMode(u32 adapter, D3DDISPLAYMODE* mode)                              = 0;
    virtual HRESULT CheckDeviceMultiSampleType(u32 adapter, u32 deviceType, u32 format, u32 windowed,
                                               u32 type, u32* qualityLevels)                              = 0;
    virtual HRESULT GetDeviceCaps(u32 adapter, u32 deviceType, D3DCAPS9* caps)                            = 0;
    virtual HRESULT CreateDevice(u32 adapter, u32 deviceType, void* focusWindow, u32 behaviorFlags,
                                 D3DPRESENT_PARAMETERS* parameters, IDirect3DDevice9** device)            = 0;
    // D3D_OK or D3DERR_NOTAVAILABLE: whether `format` serves as the resource type with the usage
    // (0, D3DUSAGE_RENDERTARGET, D3DUSAGE_DEPTHSTENCIL) while the display has `adapterFormat`.
    virtual HRESULT CheckDeviceFormat(u32 adapter, u32 deviceType, u32 adapterFormat, u32 usage,
                                      u32 resourceType, u32 format)                                       = 0;
    // Comes after CheckDeviceFormat: each format can be usable by itself while the pair is not.
    virtual HRESULT CheckDepthStencilMatch(u32 adapter, u32 deviceType, u32 adapterFormat,
                                           u32 renderTargetFormat, u32 depthStencilFormat)                = 0;
};

class IDXGIAdapter : public IUnknown {
public:
    virtual HRESULT GetDesc(DXGI_ADAPTER_DESC* desc) = 0;
};

class IDXGIFactory : public IUnknown {
public:
    // Callers count the index up from 0 until DXGI_ERROR_NOT_FOUND, which here marks the end of
    // the list and not a fault.
    virtual HRESULT EnumAdapters(u32 index, IDXGIAdapter** adapter) = 0;
};

class IDirectDraw7 : public IUnknown {
public:
    // The sizes are in bytes in a u32, so they cannot express 4 GB or more; the u64 fields of
    // DXGI_ADAPTER_DESC can.
    virtual HRESULT GetAvailableVidMem(DDSCAPS2* caps, u32* total, u32* free) = 0;
};

class IDirectDraw : public IUnknown {
public:
    // On success the new interface carries its own reference, so both it and the original
    // IDirectDraw have to be released.
    virtual HRESULT QueryInterface(const GUID& iid, void** object) = 0;
};

// ---- Entry points ---------------------------------------------------------------------------------------
// The runtime's object; null when no runtime is there (no profile installed) or the SDK version
// is not the layer's.
IDirect3D9* Direct3DCreate9(u32 sdkVersion);
// The DXGI factory; fails when the profile has no DXGI.
HRESULT CreateDXGIFactory(const GUID& iid, void** factory);
// The DirectDraw object; fails when the profile has no DirectDraw.
HRESULT DirectDrawCreate(const GUID* driver, IDirectDraw** object, void* outer);
