// The in-memory Direct3D 9 runtime behind the layer's interfaces: the runtime object over the
// installed profile's adapters, the device with its back buffer, depth buffer and state, surfaces,
// textures and buffers holding real bytes, vertex declarations, shaders, state blocks, and the DXGI
// and DirectDraw objects of the video-memory queries. Every call goes through one log and one
// injection point.
#include "Platform/Direct3D9/D3d9.h"
#include "Platform/Direct3D9/D3d9Priv.h"
#include "Platform/Direct3D9/Direct3D9Test.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

const GUID IID_IDXGIFactory  = {0x7b7166ec, 0x21c7, 0x44ae, {0xb2, 0x1a, 0xc9, 0xae, 0x32, 0x1a, 0xe3, 0x69}};
const GUID IID_IDirectDraw7  = {0x15e65ec0, 0x3b9c, 0x11d2, {0xb9, 0x2f, 0x00, 0x60, 0x97, 0x97, 0xea, 0x5b}};

namespace d3d9_layer {

struct Injection {
    std::string name;
    u32         countdown;
    HRESULT     result;
};

class CDevice;

struct LayerState {
    std::unique_ptr<D3d9Profile> profile;
    std::vector<std::string>     log;
    std::vector<Injection>       injections;
    u32                          liveObjects = 0;
    u32                          serial      = 0;
    CDevice*                     device      = nullptr;  // the device made last, while it lives
    std::vector<CDevice*>        devices;                // every live device
    D3DPRESENT_PARAMETERS        parameters{};
    bool                         logging = true;
    u64                          drawCalls  = 0;  // draws that reached a device that is not lost
    u64                          primitives = 0;
    std::string                  shaderRefusal;   // why the last shader was refused
    bool                         capture = false;
    std::vector<D3d9CapturedDraw> captured;
};

LayerState& State() {
    static LayerState state;
    return state;
}

void Log(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Log(const char* format, ...) {
    // Without a profile (the program) there is nobody to read the log: it would only grow.
    if (!State().logging || !State().profile)
        return;
    char    line[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    State().log.emplace_back(line);
}

// The injected answer of this call of `name`, if one is due.
bool Injected(const char* name, HRESULT* result) {
    std::vector<Injection>& list = State().injections;
    bool                    due  = false;
    for (size_t i = 0; i < list.size();) {
        if (list[i].name == name && --list[i].countdown == 0) {
            if (!due)
                *result = list[i].result;
            due = true;
            list.erase(list.begin() + (ptrdiff_t)i);
            continue;
        }
        ++i;
    }
    return due;
}

// Bytes of one pixel; 0 for the block-compressed formats and formats the layer does not hold.
u32 BytesPerPixel(u32 format) {
    switch (format) {
        case D3DFMT_A16B16G16R16: return 8;
        case D3DFMT_A8R8G8B8:
        case D3DFMT_X8R8G8B8:
        case D3DFMT_A2B10G10R10:
        case D3DFMT_A8B8G8R8:
        case D3DFMT_X8B8G8R8:
        case D3DFMT_G16R16:
        case D3DFMT_V16U16:
        case D3DFMT_R32F:
        case D3DFMT_D32:
        case D3DFMT_D24S8:
        case D3DFMT_D24X8:
        case D3DFMT_D24X4S4:
        case D3DFMT_INTZ: return 4;
        case D3DFMT_R8G8B8: return 3;
        case D3DFMT_R5G6B5:
        case D3DFMT_X1R5G5B5:
        case D3DFMT_A1R5G5B5:
        case D3DFMT_A4R4G4B4:
        case D3DFMT_X4R4G4B4:
        case D3DFMT_A8R3G3B2:
        case D3DFMT_A8P8:
        case D3DFMT_A8L8:
        case D3DFMT_V8U8:
        case D3DFMT_D16_LOCKABLE:
        case D3DFMT_D15S1:
        case D3DFMT_D16: return 2;
        case D3DFMT_A8:
        case D3DFMT_R3G3B2:
        case D3DFMT_P8:
        case D3DFMT_L8:
        case D3DFMT_A4L4: return 1;
        default: return 0;
    }
}

// Bytes of one 4 x 4 block of a block-compressed format; 0 for the others.
u32 BlockBytes(u32 format) {
    switch (format) {
        case D3DFMT_DXT1: return 8;
        case D3DFMT_DXT2:
        case D3DFMT_DXT3:
        case D3DFMT_DXT4:
        case D3DFMT_DXT5: return 16;
        default: return 0;
    }
}

bool KnownFormat(u32 format) {
    return BytesPerPixel(format) || BlockBytes(format);
}

// A row of the surface (of blocks for the compressed formats) and the rows of the surface.
u32 SurfacePitch(u32 format, u32 width) {
    return BlockBytes(format) ? (width + 3) / 4 * BlockBytes(format) : width * BytesPerPixel(format);
}
u32 SurfaceRows(u32 format, u32 height) {
    return BlockBytes(format) ? (height + 3) / 4 : height;
}

bool IsDepthFormat(u32 format) {
    switch (format) {
        case D3DFMT_D16:
        case D3DFMT_D16_LOCKABLE:
        case D3DFMT_D32:
        case D3DFMT_D15S1:
        case D3DFMT_D24S8:
        case D3DFMT_D24X8:
        case D3DFMT_D24X4S4:
        case D3DFMT_INTZ: return true;
        default: return false;
    }
}

bool HasStencil(u32 format) {
    return format == D3DFMT_D24S8 || format == D3DFMT_D15S1 || format == D3DFMT_D24X4S4 || format == D3DFMT_INTZ;
}

bool IsDisplayFormat(u32 format) {
    return format == D3DFMT_X8R8G8B8 || format == D3DFMT_R5G6B5 || format == D3DFMT_X1R5G5B5;
}

bool IsPowerOfTwo(u32 value) {
    return value && !(value & (value - 1));
}

// Levels of the whole chain down to 1 x 1.
u32 FullChain(u32 width, u32 height) {
    u32 levels = 1;
    for (u32 size = std::max(width, height); size > 1; size >>= 1)
        ++levels;
    return levels;
}

// The colour 0xAARRGGBB as a pixel of the format, in its little-endian bytes.
u32 PackColor(u32 format, u32 argb) {
    const u32 a = argb >> 24, r = (argb >> 16) & 0xFF, g = (argb >> 8) & 0xFF, b = argb & 0xFF;
    switch (format) {
        case D3DFMT_R5G6B5: return ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3);
        case D3DFMT_X1R5G5B5:
        case D3DFMT_A1R5G5B5: return (a >= 128 ? 0x8000u : 0u) | ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3);
        case D3DFMT_A4R4G4B4:
        case D3DFMT_X4R4G4B4: return ((a >> 4) << 12) | ((r >> 4) << 8) | ((g >> 4) << 4) | (b >> 4);
        case D3DFMT_A8: return a;
        default: return argb;
    }
}

// ---- Objects ---------------------------------------------------------------------------------------------
template <class Interface>
class TObject : public Interface {
public:
    TObject() : m_serial(++State().serial) { ++State().liveObjects; }
    ~TObject() override { --State().liveObjects; }
    u32 AddRef() override { return ++m_refs; }
    u32 Release() override {
        const u32 refs = --m_refs;
        if (!refs)
            delete this;
        return refs;
    }
    u32 Refs() const { return m_refs; }
    u32 Serial() const { return m_serial; }

private:
    u32 m_refs = 1;
    u32 m_serial;
};

template <class T>
u32 SerialOf(T* object) {
    return object ? object->Serial() : 0;
}

// A resource of a device: a priority and a preload for the managed pool, and its kind.
template <class Interface>
class TResource : public TObject<Interface> {
public:
    TResource(u32 type, u32 pool) : m_type(type), m_pool(pool) {}
    u32 SetPriority(u32 priority) override {
        Log("Resource#%u::SetPriority(%u)", this->Serial(), priority);
        if (m_pool != D3DPOOL_MANAGED)
            return 0;
        const u32 previous = m_priority;
        m_priority         = priority;
        return previous;
    }
    u32  GetPriority() override { return m_pool == D3DPOOL_MANAGED ? m_priority : 0; }
    void PreLoad() override { Log("Resource#%u::PreLoad()", this->Serial()); }
    u32  GetType() override { return m_type; }
    u32  Pool() const { return m_pool; }

private:
    u32 m_type;
    u32 m_pool;
    u32 m_priority = 0;
};

// What a surface that is a texture's level asks of its texture: the texture's reference count, and
// the dirty mark of a lock.
class CContainer {
public:
    virtual u32  ContainerAddRef()                                    = 0;
    virtual u32  ContainerRelease()                                   = 0;
    virtual void LevelDirty(u32 face, u32 level, const RECT* rect)    = 0;

protected:
    ~CContainer() = default;
};

// A resource of a device: it keeps the device alive and counts among its default-pool resources.
class CDevice;
void DeviceResourceMade(CDevice* device, u32 pool);
void DeviceResourceGone(CDevice* device, u32 pool);
bool DeviceAlive(CDevice* device, u32 serial);  // the same device, not a later one at its address
u32  DeviceSerial(CDevice* device);

class CSurface final : public TResource<IDirect3DSurface9> {
public:
    // counted: a resource of its own (not the swap chain's, not a texture's level).
    CSurface(CDevice* device, const D3DSURFACE_DESC& desc, bool lockable, bool counted,
             CContainer* container = nullptr, u32 face = 0, u32 level = 0)
        : TResource(D3DRTYPE_SURFACE, desc.Pool), m_device(device), m_deviceSerial(DeviceSerial(device)),
          m_desc(desc), m_lockable(lockable), m_counted(counted), m_container(container), m_face(face),
          m_level(level) {
        m_pitch = SurfacePitch(desc.Format, desc.Width);
        m_bytes.assign((size_t)m_pitch * SurfaceRows(desc.Format, desc.Height), 0);
        if (m_counted)
            DeviceResourceMade(m_device, desc.Pool);
    }
    // A resource does not keep its device: one that outlives it is only freed.
    ~CSurface() override {
        if (m_counted && DeviceAlive(m_device, m_deviceSerial))
            DeviceResourceGone(m_device, m_desc.Pool);
    }
    // A texture's level lives and dies with its texture.
    u32 AddRef() override { return m_container ? m_container->ContainerAddRef() : TResource::AddRef(); }
    u32 Release() override { return m_container ? m_container->ContainerRelease() : TResource::Release(); }
    u32 Refs() const { return TResource::Refs(); }

    HRESULT GetDesc(D3DSURFACE_DESC* desc) override {
        if (!desc)
            return D3DERR_INVALIDCALL;
        *desc = m_desc;
        return D3D_OK;
    }
    HRESULT LockRect(D3DLOCKED_RECT* locked, const RECT* rect, u32 flags) override {
        Log("Surface#%u::LockRect(%s, 0x%x)", Serial(), rect ? "rect" : "null", flags);
        HRESULT injected;
        if (Injected("LockRect", &injected))
            return injected;
        return Lock(locked, rect, flags);
    }
    HRESULT UnlockRect() override {
        Log("Surface#%u::UnlockRect()", Serial());
        HRESULT injected;
        if (Injected("UnlockRect", &injected))
            return injected;
        return Unlock();
    }

    // The lock without its log line (textures log their own).
    HRESULT Lock(D3DLOCKED_RECT* locked, const RECT* rect, u32 flags) {
        if (!locked || m_locked || !m_lockable || m_desc.MultiSampleType != D3DMULTISAMPLE_NONE)
            return D3DERR_INVALIDCALL;
        u32 x = 0, y = 0;
        if (rect) {
            if (rect->left < 0 || rect->top < 0 || rect->left >= rect->right || rect->top >= rect->bottom ||
                (u32)rect->right > m_desc.Width || (u32)rect->bottom > m_desc.Height)
                return D3DERR_INVALIDCALL;
            x = (u32)rect->left;
            y = (u32)rect->top;
        }
        if (const u32 block = BlockBytes(m_desc.Format)) {
            // Compressed surfaces lock whole blocks.
            if ((x | y) & 3)
                return D3DERR_INVALIDCALL;
            locked->pBits = m_bytes.data() + (size_t)(y / 4) * m_pitch + (size_t)(x / 4) * block;
        } else {
            locked->pBits = m_bytes.data() + (size_t)y * m_pitch + (size_t)x * BytesPerPixel(m_desc.Format);
        }
        m_locked      = true;
        locked->Pitch = (i32)m_pitch;
        if (m_container && !(flags & (D3DLOCK_NO_DIRTY_UPDATE | D3DLOCK_READONLY)))
            m_container->LevelDirty(m_face, m_level, rect);
        return D3D_OK;
    }
    HRESULT Unlock() {
        if (!m_locked)
            return D3DERR_INVALIDCALL;
        m_locked = false;
        return D3D_OK;
    }

    const D3DSURFACE_DESC& Desc() const { return m_desc; }
    u8*                    Bytes() { return m_bytes.data(); }
    u32                    Pitch() const { return m_pitch; }
    bool                   Locked() const { return m_locked; }
    bool                   IsRenderTarget() const { return (m_desc.Usage & D3DUSAGE_RENDERTARGET) != 0; }
    bool                   IsTextureLevel() const { return m_container != nullptr; }
    void                   SetLockable(bool lockable) { m_lockable = lockable; }

    // Fills the rectangle with one pixel value of the surface's format.
    void Fill(u32 x0, u32 y0, u32 x1, u32 y1, u32 pixel) {
        const u32 bpp = BytesPerPixel(m_desc.Format);
        for (u32 y = y0; y < y1; ++y)
            for (u32 x = x0; x < x1; ++x)
                std::memcpy(m_bytes.data() + (size_t)y * m_pitch + (size_t)x * bpp, &pixel, bpp);
    }

private:
    CDevice*        m_device;
    u32             m_deviceSerial;
    D3DSURFACE_DESC m_desc;
    std::vector<u8> m_bytes;
    u32             m_pitch = 0;
    bool            m_lockable;
    bool            m_counted;
    CContainer*     m_container;
    u32             m_face;
    u32             m_level;
    bool            m_locked = false;
};

template <class Interface>
class TBuffer final : public TResource<Interface> {
public:
    TBuffer(CDevice* device, const char* kind, u32 type, u32 bytes, u32 usage, u32 pool, u32 format)
        : TResource<Interface>(type, pool), m_device(device), m_deviceSerial(DeviceSerial(device)), m_kind(kind),
          m_usage(usage), m_pool(pool), m_format(format), m_bytes(bytes, 0) {
        DeviceResourceMade(m_device, pool);
    }
    ~TBuffer() override {
        if (DeviceAlive(m_device, m_deviceSerial))
            DeviceResourceGone(m_device, m_pool);
    }
    HRESULT Lock(u32 offset, u32 bytes, void** data, u32 flags) override {
        Log("%s#%u::Lock(%u, %u, 0x%x)", m_kind, this->Serial(), offset, bytes, flags);
        HRESULT injected;
        if (Injected("Lock", &injected))
            return injected;
        if (!data)
            return D3DERR_INVALIDCALL;
        if (!bytes && offset <= m_bytes.size())
            bytes = (u32)m_bytes.size() - offset;
        if ((u64)offset + bytes > m_bytes.size())
            return D3DERR_INVALIDCALL;
        // Discard and no-overwrite are hints of dynamic buffers only.
        if ((flags & (D3DLOCK_DISCARD | D3DLOCK_NOOVERWRITE)) && !(m_usage & D3DUSAGE_DYNAMIC))
            return D3DERR_INVALIDCALL;
        if ((flags & D3DLOCK_DISCARD) && (flags & D3DLOCK_NOOVERWRITE))
            return D3DERR_INVALIDCALL;
        ++m_locks;
        *data = m_bytes.data() + offset;
        return D3D_OK;
    }
    HRESULT Unlock() override {
        Log("%s#%u::Unlock()", m_kind, this->Serial());
        HRESULT injected;
        if (Injected("Unlock", &injected))
            return injected;
        if (!m_locks)
            return D3DERR_INVALIDCALL;
        --m_locks;
        return D3D_OK;
    }
    u32       Size() const { return (u32)m_bytes.size(); }
    u32       Format() const { return m_format; }  // index buffers: D3DFMT_INDEX16 or D3DFMT_INDEX32
    const u8* Bytes() const { return m_bytes.data(); }

private:
    CDevice*        m_device;
    u32             m_deviceSerial;
    const char*     m_kind;
    u32             m_usage;
    u32             m_pool;
    u32             m_format;
    std::vector<u8> m_bytes;
    u32             m_locks = 0;
};
using CVertexBuffer = TBuffer<IDirect3DVertexBuffer9>;
using CIndexBuffer  = TBuffer<IDirect3DIndexBuffer9>;

// Bytes of an element of a declaration type; 0 for types the layer does not know.
u32 DeclTypeBytes(u8 type) {
    static constexpr u8 BYTES[17] = {4, 8, 12, 16, 4, 4, 4, 8, 4, 4, 8, 4, 8, 4, 4, 4, 8};
    return type < 17 ? BYTES[type] : 0;
}

// Bytes of a vertex of a vertex code.
u32 FvfStride(u32 fvf) {
    u32 bytes = 0;
    switch (fvf & D3DFVF_POSITION_MASK) {
        case D3DFVF_XYZ: bytes = 12; break;
        case D3DFVF_XYZRHW:
        case D3DFVF_XYZW: bytes = 16; break;
        case D3DFVF_XYZB1: bytes = 16; break;
        case D3DFVF_XYZB2: bytes = 20; break;
        case D3DFVF_XYZB3: bytes = 24; break;
        case D3DFVF_XYZB4: bytes = 28; break;
        case D3DFVF_XYZB5: bytes = 32; break;
        default: break;
    }
    if (fvf & D3DFVF_NORMAL)
        bytes += 12;
    if (fvf & D3DFVF_PSIZE)
        bytes += 4;
    if (fvf & D3DFVF_DIFFUSE)
        bytes += 4;
    if (fvf & D3DFVF_SPECULAR)
        bytes += 4;
    // Coordinate set i has its size in bits 16 + 2i: 0 two floats, 1 three, 2 four, 3 one.
    static constexpr u32 SET_BYTES[4] = {8, 12, 16, 4};
    const u32 sets = std::min<u32>((fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT, 8);
    for (u32 i = 0; i < sets; ++i)
        bytes += SET_BYTES[(fvf >> (16 + 2 * i)) & 3];
    return bytes;
}

class CDeclaration final : public TObject<IDirect3DVertexDeclaration9> {
public:
    explicit CDeclaration(std::vector<D3DVERTEXELEMENT9> elements) : m_elements(std::move(elements)) {}
    // Bytes a vertex of stream 0 must have at least.
    u32 StreamZeroBytes() const {
        u32 bytes = 0;
        for (const D3DVERTEXELEMENT9& e : m_elements)
            if (e.Stream == 0)
                bytes = std::max(bytes, (u32)e.Offset + DeclTypeBytes(e.Type));
        return bytes;
    }
    HRESULT GetDeclaration(D3DVERTEXELEMENT9* elements, u32* count) override {
        if (!count)
            return D3DERR_INVALIDCALL;
        if (elements) {
            if (*count < m_elements.size())
                return D3DERR_INVALIDCALL;
            std::copy(m_elements.begin(), m_elements.end(), elements);
        }
        *count = (u32)m_elements.size();
        return D3D_OK;
    }

private:
    std::vector<D3DVERTEXELEMENT9> m_elements;
};

// ---- Textures ------------------------------------------------------------------------------------------
// What 2D and cube textures share: their level surfaces (face by face), the first level drawn, and
// the dirty region of each face in the coordinates of level 0.
class CTextureCore : public CContainer {
public:
    CTextureCore(CDevice* device, u32 faces, u32 width, u32 height, u32 levels, u32 usage, u32 format, u32 pool)
        : m_device(device), m_deviceSerial(DeviceSerial(device)), m_faces(faces), m_levels(levels), m_usage(usage),
          m_format(format), m_pool(pool), m_dirty(faces) {
        // Default-pool textures are locked only when dynamic; depth textures never.
        const bool lockable = (pool != D3DPOOL_DEFAULT || (usage & D3DUSAGE_DYNAMIC)) && !IsDepthFormat(format);
        for (u32 face = 0; face < faces; ++face)
            for (u32 level = 0; level < levels; ++level) {
                const D3DSURFACE_DESC desc = {format, D3DRTYPE_SURFACE, usage, pool, D3DMULTISAMPLE_NONE, 0,
                                              std::max(1u, width >> level), std::max(1u, height >> level)};
                m_surfaces.push_back(new CSurface(device, desc, lockable, false, this, face, level));
            }
        DeviceResourceMade(m_device, pool);
    }
    virtual ~CTextureCore() {
        for (CSurface* surface : m_surfaces)
            delete surface;
        if (DeviceAlive(m_device, m_deviceSerial))
            DeviceResourceGone(m_device, m_pool);
    }

    u32       Faces() const { return m_faces; }
    u32       Levels() const { return m_levels; }
    u32       Usage() const { return m_usage; }
    u32       Format() const { return m_format; }
    u32       PoolOf() const { return m_pool; }
    CSurface* Level(u32 face, u32 level) const {
        return face < m_faces && level < m_levels ? m_surfaces[face * m_levels + level] : nullptr;
    }
    CDevice* Device() const { return m_device; }
    bool     SameDevice(CDevice* device) const { return device == m_device && DeviceSerial(device) == m_deviceSerial; }

    u32 SetLod(u32 lod) {
        if (m_pool != D3DPOOL_MANAGED)
            return 0;
        const u32 previous = m_lod;
        m_lod              = std::min(lod, m_levels - 1);
        return previous;
    }
    u32 Lod() const { return m_lod; }

    HRESULT LevelDesc(u32 level, D3DSURFACE_DESC* desc) const {
        if (!desc || level >= m_levels)
            return D3DERR_INVALIDCALL;
        *desc = m_surfaces[level]->Desc();
        return D3D_OK;
    }
    HRESULT LockLevel(u32 face, u32 level, D3DLOCKED_RECT* locked, const RECT* rect, u32 flags) {
        HRESULT injected;
        if (Injected("LockRect", &injected))
            return injected;
        CSurface* surface = Level(face, level);
        return surface ? surface->Lock(locked, rect, flags) : D3DERR_INVALIDCALL;
    }
    HRESULT UnlockLevel(u32 face, u32 level) {
        HRESULT injected;
        if (Injected("UnlockRect", &injected))
            return injected;
        CSurface* surface = Level(face, level);
        return surface ? surface->Unlock() : D3DERR_INVALIDCALL;
    }
    HRESULT DirtyRect(u32 face, const RECT* rect) {
        const D3DSURFACE_DESC& top = m_surfaces[0]->Desc();
        if (face >= m_faces || (rect && (rect->left < 0 || rect->top < 0 || rect->left > rect->right ||
                                         rect->top > rect->bottom || (u32)rect->right > top.Width ||
                                         (u32)rect->bottom > top.Height)))
            return D3DERR_INVALIDCALL;
        MarkDirty(face, rect);
        return D3D_OK;
    }

    void LevelDirty(u32 face, u32 level, const RECT* rect) override {
        if (!rect) {
            MarkDirty(face, nullptr);
            return;
        }
        const RECT top = {rect->left << level, rect->top << level, rect->right << level, rect->bottom << level};
        MarkDirty(face, &top);
    }

    // The dirty region of a face in level 0, clipped to it; false when the face is clean.
    bool DirtyOf(u32 face, RECT* rect) const {
        const Dirty&           dirty = m_dirty[face];
        const D3DSURFACE_DESC& top   = m_surfaces[0]->Desc();
        if (!dirty.any)
            return false;
        *rect = dirty.all ? RECT{0, 0, (i32)top.Width, (i32)top.Height}
                          : RECT{dirty.rect.left, dirty.rect.top, std::min(dirty.rect.right, (i32)top.Width),
                                 std::min(dirty.rect.bottom, (i32)top.Height)};
        return true;
    }
    void Clean() {
        for (Dirty& dirty : m_dirty)
            dirty = Dirty{false, false, {}};
    }

private:
    struct Dirty {
        bool any = true;  // a new texture is dirty as a whole
        bool all = true;
        RECT rect{};
    };
    void MarkDirty(u32 face, const RECT* rect) {
        Dirty& dirty = m_dirty[face];
        if (!rect || dirty.all) {
            dirty = Dirty{true, true, {}};
            return;
        }
        if (rect->left >= rect->right || rect->top >= rect->bottom)
            return;
        dirty.rect = dirty.any ? RECT{std::min(dirty.rect.left, rect->left), std::min(dirty.rect.top, rect->top),
                                      std::max(dirty.rect.right, rect->right), std::max(dirty.rect.bottom, rect->bottom)}
                               : *rect;
        dirty.any = true;
    }

    CDevice*               m_device;
    u32                    m_deviceSerial;
    u32                    m_faces;
    u32                    m_levels;
    u32                    m_usage;
    u32                    m_format;
    u32                    m_pool;
    u32                    m_lod = 0;
    std::vector<CSurface*> m_surfaces;
    std::vector<Dirty>     m_dirty;
};

class CTexture final : public TResource<IDirect3DTexture9>, public CTextureCore {
public:
    CTexture(CDevice* device, u32 width, u32 height, u32 levels, u32 usage, u32 format, u32 pool)
        : TResource(D3DRTYPE_TEXTURE, pool), CTextureCore(device, 1, width, height, levels, usage, format, pool) {}

    u32 ContainerAddRef() override { return AddRef(); }
    u32 ContainerRelease() override { return Release(); }

    u32 SetLOD(u32 lod) override {
        Log("Texture#%u::SetLOD(%u)", Serial(), lod);
        return SetLod(lod);
    }
    u32     GetLOD() override { return Lod(); }
    u32     GetLevelCount() override { return Levels(); }
    HRESULT GetLevelDesc(u32 level, D3DSURFACE_DESC* desc) override { return LevelDesc(level, desc); }
    HRESULT GetSurfaceLevel(u32 level, IDirect3DSurface9** surface) override {
        Log("Texture#%u::GetSurfaceLevel(%u)", Serial(), level);
        HRESULT result;
        if (Injected("GetSurfaceLevel", &result))
            return result;
        if (!surface || level >= Levels())
            return D3DERR_INVALIDCALL;
        *surface = Level(0, level);
        (*surface)->AddRef();
        return D3D_OK;
    }
    HRESULT LockRect(u32 level, D3DLOCKED_RECT* locked, const RECT* rect, u32 flags) override {
        Log("Texture#%u::LockRect(%u, %s, 0x%x)", Serial(), level, rect ? "rect" : "null", flags);
        return LockLevel(0, level, locked, rect, flags);
    }
    HRESULT UnlockRect(u32 level) override {
        Log("Texture#%u::UnlockRect(%u)", Serial(), level);
        return UnlockLevel(0, level);
    }
    HRESULT AddDirtyRect(const RECT* rect) override {
        if (rect)
            Log("Texture#%u::AddDirtyRect(%d, %d, %d, %d)", Serial(), rect->left, rect->top, rect->right, rect->bottom);
        else
            Log("Texture#%u::AddDirtyRect(null)", Serial());
        return DirtyRect(0, rect);
    }
};

class CCubeTexture final : public TResource<IDirect3DCubeTexture9>, public CTextureCore {
public:
    CCubeTexture(CDevice* device, u32 edge, u32 levels, u32 usage, u32 format, u32 pool)
        : TResource(D3DRTYPE_CUBETEXTURE, pool), CTextureCore(device, 6, edge, edge, levels, usage, format, pool) {}

    u32 ContainerAddRef() override { return AddRef(); }
    u32 ContainerRelease() override { return Release(); }

    u32 SetLOD(u32 lod) override {
        Log("CubeTexture#%u::SetLOD(%u)", Serial(), lod);
        return SetLod(lod);
    }
    u32     GetLOD() override { return Lod(); }
    u32     GetLevelCount() override { return Levels(); }
    HRESULT GetLevelDesc(u32 level, D3DSURFACE_DESC* desc) override { return LevelDesc(level, desc); }
    HRESULT GetCubeMapSurface(u32 face, u32 level, IDirect3DSurface9** surface) override {
        Log("CubeTexture#%u::GetCubeMapSurface(%u, %u)", Serial(), face, level);
        HRESULT result;
        if (Injected("GetCubeMapSurface", &result))
            return result;
        if (!surface || face >= 6 || level >= Levels())
            return D3DERR_INVALIDCALL;
        *surface = Level(face, level);
        (*surface)->AddRef();
        return D3D_OK;
    }
    HRESULT LockRect(u32 face, u32 level, D3DLOCKED_RECT* locked, const RECT* rect, u32 flags) override {
        Log("CubeTexture#%u::LockRect(%u, %u, %s, 0x%x)", Serial(), face, level, rect ? "rect" : "null", flags);
        return LockLevel(face, level, locked, rect, flags);
    }
    HRESULT UnlockRect(u32 face, u32 level) override {
        Log("CubeTexture#%u::UnlockRect(%u, %u)", Serial(), face, level);
        return UnlockLevel(face, level);
    }
    HRESULT AddDirtyRect(u32 face, const RECT* rect) override {
        Log("CubeTexture#%u::AddDirtyRect(%u, %s)", Serial(), face, rect ? "rect" : "null");
        return DirtyRect(face, rect);
    }
};

// The texture behind an interface pointer of either kind.
CTextureCore* TextureOf(IDirect3DBaseTexture9* texture) {
    if (!texture)
        return nullptr;
    switch (texture->GetType()) {
        case D3DRTYPE_TEXTURE: return static_cast<CTexture*>(static_cast<IDirect3DTexture9*>(texture));
        case D3DRTYPE_CUBETEXTURE: return static_cast<CCubeTexture*>(static_cast<IDirect3DCubeTexture9*>(texture));
        default: return nullptr;
    }
}
u32 TextureSerial(IDirect3DBaseTexture9* texture) {
    if (!texture)
        return 0;
    if (texture->GetType() == D3DRTYPE_TEXTURE)
        return static_cast<CTexture*>(static_cast<IDirect3DTexture9*>(texture))->Serial();
    return static_cast<CCubeTexture*>(static_cast<IDirect3DCubeTexture9*>(texture))->Serial();
}

// ---- Shaders -------------------------------------------------------------------------------------------
template <class Interface>
class TShader final : public TObject<Interface> {
public:
    TShader(const u32* tokens, u32 count) : m_tokens(tokens, tokens + count) {}
    HRESULT GetFunction(void* data, u32* bytes) override {
        if (!bytes)
            return D3DERR_INVALIDCALL;
        const u32 size = (u32)(m_tokens.size() * sizeof(u32));
        if (data) {
            if (*bytes < size)
                return D3DERR_INVALIDCALL;
            std::memcpy(data, m_tokens.data(), size);
        }
        *bytes = size;
        return D3D_OK;
    }

private:
    std::vector<u32> m_tokens;
};
using CVertexShader = TShader<IDirect3DVertexShader9>;
using CPixelShader  = TShader<IDirect3DPixelShader9>;

// ---- State blocks --------------------------------------------------------------------------------------
// One recorded state: its kind, its numbers (state and sampler, stage, register, index) and value.
enum StateKind : u32 {
    STATE_RENDER,
    STATE_SAMPLER,
    STATE_STAGE,
    STATE_TEXTURE,
    STATE_TRANSFORM,
    STATE_LIGHT,
    STATE_LIGHT_ENABLE,
    STATE_CLIP_PLANE,
    STATE_VERTEX_SHADER,
    STATE_PIXEL_SHADER,
    STATE_VERTEX_CONST,
    STATE_PIXEL_CONST,
    STATE_MATERIAL,
    STATE_VIEWPORT,
    STATE_STREAM,
    STATE_INDICES,
    STATE_DECLARATION,
    STATE_FVF,
};

struct StateEntry {
    u32                   kind  = 0;
    u32                   a     = 0;  // state, stage, sampler, register, light, plane
    u32                   b     = 0;  // state within a sampler or stage
    u32                   value = 0;  // render, sampler and stage values, light enable, stream stride and offset
    u32                   value2 = 0;
    IUnknown*             object = nullptr;  // textures, shaders, buffers, declarations: a reference
    std::array<float, 26> data{};            // matrix, plane, constant, light, material, viewport

    static u64 Key(u32 kind, u32 a, u32 b) { return ((u64)kind << 48) | ((u64)a << 16) | b; }
};

class CStateBlock final : public TObject<IDirect3DStateBlock9> {
public:
    CStateBlock(CDevice* device);
    ~CStateBlock() override {
        for (auto& [key, entry] : m_entries)
            if (entry.object)
                entry.object->Release();
        if (DeviceAlive(m_device, m_deviceSerial))
            DeviceResourceGone(m_device, D3DPOOL_DEFAULT);
    }
    HRESULT Capture() override;
    HRESULT Apply() override;

    // Records an entry (the block takes a reference to its object), replacing one of the same state.
    void Record(const StateEntry& entry) {
        StateEntry& slot = m_entries[StateEntry::Key(entry.kind, entry.a, entry.b)];
        if (entry.object)
            entry.object->AddRef();
        if (slot.object)
            slot.object->Release();
        slot = entry;
    }
    size_t Count() const { return m_entries.size(); }

private:
    CDevice*                   m_device;
    u32                        m_deviceSerial;
    std::map<u64, StateEntry> m_entries;
};

// ---- Device --------------------------------------------------------------------------------------------
constexpr u32 DEVICE_READY    = 0;
constexpr u32 DEVICE_LOST     = 1;
constexpr u32 DEVICE_NOTRESET = 2;

class CDevice final : public TObject<IDirect3DDevice9> {
public:
    CDevice(const D3d9Adapter& adapter, u32 adapterIndex, u32 behavior)
        : m_adapter(adapter), m_adapterIndex(adapterIndex), m_behavior(behavior) {
        for (u32 i = 0; i < 256; ++i)
            m_gamma.red[i] = m_gamma.green[i] = m_gamma.blue[i] = (u16)(i * 257);
        State().device = this;
        State().devices.push_back(this);
    }
    ~CDevice() override {
        Drop(m_recording);
        DropBindings();
        Drop(m_backBuffer);
        Drop(m_autoDepth);
        if (State().device == this)
            State().device = nullptr;
        std::vector<CDevice*>& devices = State().devices;
        devices.erase(std::find(devices.begin(), devices.end(), this));
    }

    // Makes the back buffer and the automatic depth buffer for the parameters.
    void Build(const D3DPRESENT_PARAMETERS& parameters) {
        m_parameters = parameters;
        const D3DSURFACE_DESC color = {parameters.BackBufferFormat, D3DRTYPE_SURFACE, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT,
                                       parameters.MultiSampleType, parameters.MultiSampleQuality,
                                       parameters.BackBufferWidth, parameters.BackBufferHeight};
        m_backBuffer = new CSurface(this, color, (parameters.Flags & D3DPRESENTFLAG_LOCKABLE_BACKBUFFER) != 0, false);
        if (parameters.EnableAutoDepthStencil) {
            const D3DSURFACE_DESC depth = {parameters.AutoDepthStencilFormat, D3DRTYPE_SURFACE, D3DUSAGE_DEPTHSTENCIL,
                                           D3DPOOL_DEFAULT, parameters.MultiSampleType,
                                           parameters.MultiSampleQuality, parameters.BackBufferWidth,
                                           parameters.BackBufferHeight};
            m_autoDepth = new CSurface(this, depth, false, false);
        }
        Bind(&m_renderTarget, m_backBuffer);
        Bind(&m_depth, m_autoDepth);
        FullViewport();
        ResetStates();
        State().parameters = parameters;
    }

    void ResourceMade(u32 pool) {
        if (pool == D3DPOOL_DEFAULT)
            ++m_defaultResources;
    }
    void ResourceGone(u32 pool) {
        if (pool == D3DPOOL_DEFAULT)
            --m_defaultResources;
    }
    void Lose() {
        if (m_lost == DEVICE_READY) {
            m_lost      = DEVICE_LOST;
            m_lostPolls = State().profile ? State().profile->lostPolls : 1;
        }
    }
    CSurface* BackBuffer() { return m_backBuffer; }

    // ---- IDirect3DDevice9
    HRESULT TestCooperativeLevel() override {
        Log("TestCooperativeLevel()");
        HRESULT result;
        if (Inject("TestCooperativeLevel", &result))
            return result;
        if (m_lost == DEVICE_LOST) {
            if (!m_lostPolls || !--m_lostPolls)
                m_lost = DEVICE_NOTRESET;
            return D3DERR_DEVICELOST;
        }
        return m_lost == DEVICE_NOTRESET ? D3DERR_DEVICENOTRESET : D3D_OK;
    }
    HRESULT EvictManagedResources() override {
        Log("EvictManagedResources()");
        HRESULT result;
        return Inject("EvictManagedResources", &result) ? result : D3D_OK;
    }
    HRESULT GetDisplayMode(u32 swapChain, D3DDISPLAYMODE* mode) override {
        Log("GetDisplayMode(%u)", swapChain);
        HRESULT result;
        if (Inject("GetDisplayMode", &result))
            return result;
        if (swapChain || !mode)
            return D3DERR_INVALIDCALL;
        if (m_parameters.Windowed)
            *mode = m_adapter.desktop;
        else
            *mode = {m_parameters.BackBufferWidth, m_parameters.BackBufferHeight,
                     m_parameters.FullScreen_RefreshRateInHz ? m_parameters.FullScreen_RefreshRateInHz : 60,
                     m_parameters.BackBufferFormat};
        return D3D_OK;
    }
    HRESULT Reset(D3DPRESENT_PARAMETERS* parameters) override {
        Log("Reset(%s)", parameters ? Describe(*parameters).c_str() : "null");
        HRESULT result;
        if (Inject("Reset", &result))
            return result;
        if (!parameters)
            return D3DERR_INVALIDCALL;
        if (m_lost == DEVICE_LOST)
            return D3DERR_DEVICELOST;
        DropBindings();
        // Every default-pool resource and every outside reference on the swap chain's surfaces
        // must be gone first.
        if (m_defaultResources || (m_backBuffer && m_backBuffer->Refs() > 1) ||
            (m_autoDepth && m_autoDepth->Refs() > 1)) {
            Bind(&m_renderTarget, m_backBuffer);
            Bind(&m_depth, m_autoDepth);
            return D3DERR_INVALIDCALL;
        }
        if (const HRESULT refused = Check(*parameters); refused != D3D_OK) {
            m_lost = DEVICE_NOTRESET;
            Bind(&m_renderTarget, m_backBuffer);
            Bind(&m_depth, m_autoDepth);
            return refused;
        }
        Drop(m_backBuffer);
        Drop(m_autoDepth);
        Build(*parameters);
        m_lost    = DEVICE_READY;
        m_inScene = false;
        return D3D_OK;
    }
    HRESULT Present(const RECT* source, const RECT* dest, void* window, const void* dirty) override {
        Log("Present(%s, %s, %s, %s)", source ? "rect" : "null", dest ? "rect" : "null", window ? "window" : "null",
            dirty ? "region" : "null");
        HRESULT result;
        if (Inject("Present", &result))
            return result;
        if (m_inScene)
            return D3DERR_INVALIDCALL;
        if (m_lost != DEVICE_READY)
            return D3DERR_DEVICELOST;
        ++m_presents;
        return D3D_OK;
    }
    HRESULT GetBackBuffer(u32 swapChain, u32 index, u32 type, IDirect3DSurface9** surface) override {
        Log("GetBackBuffer(%u, %u, %u)", swapChain, index, type);
        HRESULT result;
        if (Inject("GetBackBuffer", &result))
            return result;
        if (swapChain || index || !surface || !m_backBuffer)
            return D3DERR_INVALIDCALL;
        m_backBuffer->AddRef();
        *surface = m_backBuffer;
        return D3D_OK;
    }
    HRESULT SetDialogBoxMode(u32 enable) override {
        Log("SetDialogBoxMode(%u)", enable);
        HRESULT result;
        if (Inject("SetDialogBoxMode", &result))
            return result;
        // Dialog boxes need a lockable back buffer without multisampling.
        if (enable && (!(m_parameters.Flags & D3DPRESENTFLAG_LOCKABLE_BACKBUFFER) || m_parameters.MultiSampleType))
            return D3DERR_INVALIDCALL;
        return D3D_OK;
    }
    void SetGammaRamp(u32 swapChain, u32 flags, const D3DGAMMARAMP* ramp) override {
        Log("SetGammaRamp(%u, %u, [%u %u %u .. %u])", swapChain, flags, ramp ? ramp->red[0] : 0u,
            ramp ? ramp->red[1] : 0u, ramp ? ramp->red[2] : 0u, ramp ? ramp->red[255] : 0u);
        if (ramp && !m_parameters.Windowed && m_adapter.fullScreenGamma)
            m_gamma = *ramp;
        else if (ramp && m_parameters.Windowed)
            m_gamma = *ramp;  // kept, shown once the device is full-screen
    }
    void GetGammaRamp(u32 swapChain, D3DGAMMARAMP* ramp) override {
        Log("GetGammaRamp(%u)", swapChain);
        if (ramp)
            *ramp = m_gamma;
    }
    HRESULT CreateVertexBuffer(u32 bytes, u32 usage, u32 fvf, u32 pool, IDirect3DVertexBuffer9** buffer,
                               void** shared) override {
        Log("CreateVertexBuffer(%u, 0x%x, 0x%x, %u)", bytes, usage, fvf, pool);
        HRESULT result;
        if (Inject("CreateVertexBuffer", &result))
            return result;
        if (!buffer || shared || !bytes || pool == D3DPOOL_SCRATCH)
            return D3DERR_INVALIDCALL;
        if ((usage & D3DUSAGE_DYNAMIC) && pool == D3DPOOL_MANAGED)
            return D3DERR_INVALIDCALL;
        *buffer = new CVertexBuffer(this, "VertexBuffer", D3DRTYPE_VERTEXBUFFER, bytes, usage, pool, fvf);
        return D3D_OK;
    }
    HRESULT CreateIndexBuffer(u32 bytes, u32 usage, u32 format, u32 pool, IDirect3DIndexBuffer9** buffer,
                              void** shared) override {
        Log("CreateIndexBuffer(%u, 0x%x, %u, %u)", bytes, usage, format, pool);
        HRESULT result;
        if (Inject("CreateIndexBuffer", &result))
            return result;
        if (!buffer || shared || !bytes || pool == D3DPOOL_SCRATCH ||
            (format != D3DFMT_INDEX16 && format != D3DFMT_INDEX32))
            return D3DERR_INVALIDCALL;
        if ((usage & D3DUSAGE_DYNAMIC) && pool == D3DPOOL_MANAGED)
            return D3DERR_INVALIDCALL;
        *buffer = new CIndexBuffer(this, "IndexBuffer", D3DRTYPE_INDEXBUFFER, bytes, usage, pool, format);
        return D3D_OK;
    }
    HRESULT CreateRenderTarget(u32 width, u32 height, u32 format, u32 multiSample, u32 quality, u32 lockable,
                               IDirect3DSurface9** surface, void** shared) override {
        Log("CreateRenderTarget(%u, %u, %u, %u, %u, %u)", width, height, format, multiSample, quality, lockable);
        HRESULT result;
        if (Inject("CreateRenderTarget", &result))
            return result;
        if (!surface || shared || !width || !height || !BytesPerPixel(format) || IsDepthFormat(format) ||
            !MultisampleAccepted(multiSample, quality))
            return D3DERR_INVALIDCALL;
        const D3DSURFACE_DESC desc = {format, D3DRTYPE_SURFACE, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT, multiSample, quality,
                                      width, height};
        *surface = new CSurface(this, desc, lockable != 0, true);
        return D3D_OK;
    }
    HRESULT CreateDepthStencilSurface(u32 width, u32 height, u32 format, u32 multiSample, u32 quality, u32 discard,
                                      IDirect3DSurface9** surface, void** shared) override {
        Log("CreateDepthStencilSurface(%u, %u, %u, %u, %u, %u)", width, height, format, multiSample, quality,
            discard);
        HRESULT result;
        if (Inject("CreateDepthStencilSurface", &result))
            return result;
        if (!surface || shared || !width || !height || !IsDepthFormat(format) ||
            !MultisampleAccepted(multiSample, quality))
            return D3DERR_INVALIDCALL;
        if (format == D3DFMT_D24S8 && !m_adapter.depthD24S8)
            return D3DERR_NOTAVAILABLE;
        const D3DSURFACE_DESC desc = {format, D3DRTYPE_SURFACE, D3DUSAGE_DEPTHSTENCIL, D3DPOOL_DEFAULT, multiSample, quality,
                                      width, height};
        *surface = new CSurface(this, desc, false, true);
        return D3D_OK;
    }
    HRESULT GetRenderTargetData(IDirect3DSurface9* renderTarget, IDirect3DSurface9* dest) override {
        Log("GetRenderTargetData(#%u, #%u)", SerialOf(Own(renderTarget)), SerialOf(Own(dest)));
        HRESULT result;
        if (Inject("GetRenderTargetData", &result))
            return result;
        CSurface* source = Own(renderTarget);
        CSurface* target = Own(dest);
        if (!source || !target || !source->IsRenderTarget() || source->Desc().MultiSampleType ||
            target->Desc().Pool != D3DPOOL_SYSTEMMEM || source->Desc().Format != target->Desc().Format ||
            source->Desc().Width != target->Desc().Width || source->Desc().Height != target->Desc().Height)
            return D3DERR_INVALIDCALL;
        if (m_lost != DEVICE_READY)
            return D3DERR_DEVICELOST;
        std::memcpy(target->Bytes(), source->Bytes(), (size_t)source->Pitch() * source->Desc().Height);
        return D3D_OK;
    }
    HRESULT StretchRect(IDirect3DSurface9* sourceSurface, const RECT* sourceRect, IDirect3DSurface9* destSurface,
                        const RECT* destRect, u32 filter) override {
        Log("StretchRect(#%u, %s, #%u, %s, %u)", SerialOf(Own(sourceSurface)), sourceRect ? "rect" : "null",
            SerialOf(Own(destSurface)), destRect ? "rect" : "null", filter);
        HRESULT result;
        if (Inject("StretchRect", &result))
            return result;
        CSurface* source = Own(sourceSurface);
        CSurface* dest   = Own(destSurface);
        // A texture's level is a source only when the texture is a render target.
        if (!source || !dest || source == dest || source->Desc().Pool != D3DPOOL_DEFAULT ||
            (source->IsTextureLevel() && !source->IsRenderTarget()) ||
            dest->Desc().Pool != D3DPOOL_DEFAULT || !dest->IsRenderTarget() || dest->Desc().MultiSampleType ||
            source->Desc().Format != dest->Desc().Format || IsDepthFormat(source->Desc().Format))
            return D3DERR_INVALIDCALL;
        RECT from = {0, 0, (i32)source->Desc().Width, (i32)source->Desc().Height};
        RECT to   = {0, 0, (i32)dest->Desc().Width, (i32)dest->Desc().Height};
        if ((sourceRect && !Inside(*sourceRect, source->Desc())) || (destRect && !Inside(*destRect, dest->Desc())))
            return D3DERR_INVALIDCALL;
        if (sourceRect)
            from = *sourceRect;
        if (destRect)
            to = *destRect;
        // A multisampled source resolves only into a rectangle of its own size.
        if (source->Desc().MultiSampleType &&
            (from.right - from.left != to.right - to.left || from.bottom - from.top != to.bottom - to.top))
            return D3DERR_INVALIDCALL;
        if (m_lost != DEVICE_READY)
            return D3DERR_DEVICELOST;
        const u32 bpp = BytesPerPixel(source->Desc().Format);
        const u32 w = (u32)(to.right - to.left), h = (u32)(to.bottom - to.top);
        const u32 sw = (u32)(from.right - from.left), sh = (u32)(from.bottom - from.top);
        for (u32 y = 0; y < h; ++y)
            for (u32 x = 0; x < w; ++x) {
                const u32 sx = (u32)from.left + x * sw / w, sy = (u32)from.top + y * sh / h;
                std::memcpy(dest->Bytes() + (size_t)((u32)to.top + y) * dest->Pitch() + (size_t)((u32)to.left + x) * bpp,
                            source->Bytes() + (size_t)sy * source->Pitch() + (size_t)sx * bpp, bpp);
            }
        return D3D_OK;
    }
    HRESULT CreateOffscreenPlainSurface(u32 width, u32 height, u32 format, u32 pool, IDirect3DSurface9** surface,
                                        void** shared) override {
        Log("CreateOffscreenPlainSurface(%u, %u, %u, %u)", width, height, format, pool);
        HRESULT result;
        if (Inject("CreateOffscreenPlainSurface", &result))
            return result;
        if (!surface || shared || !width || !height || !BytesPerPixel(format) || IsDepthFormat(format) ||
            pool == D3DPOOL_MANAGED)
            return D3DERR_INVALIDCALL;
        const D3DSURFACE_DESC desc = {format, D3DRTYPE_SURFACE, 0, pool, D3DMULTISAMPLE_NONE, 0, width, height};
        *surface = new CSurface(this, desc, true, true);
        return D3D_OK;
    }
    HRESULT SetRenderTarget(u32 index, IDirect3DSurface9* surface) override {
        Log("SetRenderTarget(%u, #%u)", index, SerialOf(Own(surface)));
        HRESULT result;
        if (Inject("SetRenderTarget", &result))
            return result;
        CSurface* target = Own(surface);
        if (index || !target || !target->IsRenderTarget())
            return D3DERR_INVALIDCALL;
        Bind(&m_renderTarget, target);
        FullViewport();
        return D3D_OK;
    }
    HRESULT GetRenderTarget(u32 index, IDirect3DSurface9** surface) override {
        Log("GetRenderTarget(%u)", index);
        if (index || !surface || !m_renderTarget)
            return index || !surface ? D3DERR_INVALIDCALL : D3DERR_NOTFOUND;
        m_renderTarget->AddRef();
        *surface = m_renderTarget;
        return D3D_OK;
    }
    HRESULT SetDepthStencilSurface(IDirect3DSurface9* surface) override {
        Log("SetDepthStencilSurface(#%u)", SerialOf(Own(surface)));
        HRESULT result;
        if (Inject("SetDepthStencilSurface", &result))
            return result;
        CSurface* depth = Own(surface);
        if (surface && !IsDepthFormat(depth->Desc().Format))
            return D3DERR_INVALIDCALL;
        Bind(&m_depth, depth);
        return D3D_OK;
    }
    HRESULT GetDepthStencilSurface(IDirect3DSurface9** surface) override {
        Log("GetDepthStencilSurface()");
        HRESULT result;
        if (Inject("GetDepthStencilSurface", &result))
            return result;
        if (!surface)
            return D3DERR_INVALIDCALL;
        if (!m_depth) {
            *surface = nullptr;
            return D3DERR_NOTFOUND;
        }
        m_depth->AddRef();
        *surface = m_depth;
        return D3D_OK;
    }
    HRESULT BeginScene() override {
        Log("BeginScene()");
        HRESULT result;
        if (Inject("BeginScene", &result))
            return result;
        if (m_inScene)
            return D3DERR_INVALIDCALL;
        m_inScene = true;
        return D3D_OK;
    }
    HRESULT EndScene() override {
        Log("EndScene()");
        HRESULT result;
        if (Inject("EndScene", &result))
            return result;
        if (!m_inScene)
            return D3DERR_INVALIDCALL;
        m_inScene = false;
        return D3D_OK;
    }
    HRESULT Clear(u32 count, const RECT* rects, u32 flags, u32 color, float z, u32 stencil) override {
        Log("Clear(%u, %s, 0x%x, 0x%08x, %g, %u)", count, rects ? "rects" : "null", flags, color, (double)z, stencil);
        HRESULT result;
        if (Inject("Clear", &result))
            return result;
        if ((count && !rects) || (!count && rects) || !flags || (flags & ~7u))
            return D3DERR_INVALIDCALL;
        if ((flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) && !m_depth)
            return D3DERR_INVALIDCALL;
        if ((flags & D3DCLEAR_STENCIL) && !HasStencil(m_depth->Desc().Format))
            return D3DERR_INVALIDCALL;
        if (z < 0.0f || z > 1.0f)
            return D3DERR_INVALIDCALL;
        if (m_lost != DEVICE_READY)
            return D3D_OK;  // a lost device draws nothing and reports success
        // Without rectangles the whole viewport is cleared; rectangles are clipped to it.
        std::vector<RECT> areas;
        const RECT        view = {(i32)m_viewport.X, (i32)m_viewport.Y, (i32)(m_viewport.X + m_viewport.Width),
                                  (i32)(m_viewport.Y + m_viewport.Height)};
        if (!count)
            areas.push_back(view);
        for (u32 i = 0; i < count; ++i)
            areas.push_back({std::max(rects[i].left, view.left), std::max(rects[i].top, view.top),
                             std::min(rects[i].right, view.right), std::min(rects[i].bottom, view.bottom)});
        for (const RECT& area : areas) {
            if (area.left >= area.right || area.top >= area.bottom)
                continue;
            if (flags & D3DCLEAR_TARGET)
                m_renderTarget->Fill((u32)area.left, (u32)area.top, (u32)area.right, (u32)area.bottom,
                                     PackColor(m_renderTarget->Desc().Format, color));
            if (flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) {
                const RECT d = {area.left, area.top, std::min(area.right, (i32)m_depth->Desc().Width),
                                std::min(area.bottom, (i32)m_depth->Desc().Height)};
                if (d.left >= d.right || d.top >= d.bottom)
                    continue;
                const u32 depth = m_depth->Desc().Format == D3DFMT_D16 ? (u32)(z * 65535.0f + 0.5f)
                                                                       : ((u32)(z * 16777215.0f + 0.5f) << 8) | (stencil & 0xFF);
                m_depth->Fill((u32)d.left, (u32)d.top, (u32)d.right, (u32)d.bottom, depth);
            }
        }
        return D3D_OK;
    }
    HRESULT SetViewport(const D3DVIEWPORT9* viewport) override {
        Log("SetViewport(%u, %u, %u, %u, %g, %g)", viewport ? viewport->X : 0, viewport ? viewport->Y : 0,
            viewport ? viewport->Width : 0, viewport ? viewport->Height : 0, viewport ? (double)viewport->MinZ : 0.0,
            viewport ? (double)viewport->MaxZ : 0.0);
        HRESULT result;
        if (Inject("SetViewport", &result))
            return result;
        if (!viewport || !m_renderTarget || (u64)viewport->X + viewport->Width > m_renderTarget->Desc().Width ||
            (u64)viewport->Y + viewport->Height > m_renderTarget->Desc().Height)
            return D3DERR_INVALIDCALL;
        StateEntry entry{STATE_VIEWPORT};
        std::memcpy(entry.data.data(), viewport, sizeof(*viewport));
        return Store(entry);
    }
    HRESULT GetViewport(D3DVIEWPORT9* viewport) override {
        if (!viewport)
            return D3DERR_INVALIDCALL;
        *viewport = m_viewport;
        return D3D_OK;
    }
    HRESULT SetMaterial(const D3DMATERIAL9* material) override {
        Log("SetMaterial(%g %g %g %g, %g %g %g %g, %g)", material ? (double)material->Diffuse.r : 0.0,
            material ? (double)material->Diffuse.g : 0.0, material ? (double)material->Diffuse.b : 0.0,
            material ? (double)material->Diffuse.a : 0.0, material ? (double)material->Ambient.r : 0.0,
            material ? (double)material->Ambient.g : 0.0, material ? (double)material->Ambient.b : 0.0,
            material ? (double)material->Ambient.a : 0.0, material ? (double)material->Power : 0.0);
        HRESULT result;
        if (Inject("SetMaterial", &result))
            return result;
        if (!material)
            return D3DERR_INVALIDCALL;
        StateEntry entry{STATE_MATERIAL};
        std::memcpy(entry.data.data(), material, sizeof(*material));
        return Store(entry);
    }
    HRESULT GetMaterial(D3DMATERIAL9* material) override {
        if (!material || (m_behavior & D3DCREATE_PUREDEVICE))
            return D3DERR_INVALIDCALL;
        *material = m_material;
        return D3D_OK;
    }
    HRESULT SetRenderState(u32 state, u32 value) override {
        Log("SetRenderState(%u, 0x%x)", state, value);
        HRESULT result;
        if (Inject("SetRenderState", &result))
            return result;
        if (state >= D3DRS_COUNT)
            return D3DERR_INVALIDCALL;
        return Store({STATE_RENDER, state, 0, value});
    }
    HRESULT GetRenderState(u32 state, u32* value) override {
        // A pure device keeps no state to read back.
        if (state >= D3DRS_COUNT || !value || (m_behavior & D3DCREATE_PUREDEVICE))
            return D3DERR_INVALIDCALL;
        *value = m_renderStates[state];
        return D3D_OK;
    }
    HRESULT CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements,
                                    IDirect3DVertexDeclaration9** declaration) override {
        std::vector<D3DVERTEXELEMENT9> list;
        std::string                    text;
        for (u32 i = 0; elements && i < 64; ++i) {
            list.push_back(elements[i]);
            if (elements[i].Stream == 0xFF)
                break;
            char item[64];
            std::snprintf(item, sizeof(item), "%s{%u %u %u %u %u}", text.empty() ? "" : " ", elements[i].Offset,
                          elements[i].Type, elements[i].Method, elements[i].Usage, elements[i].UsageIndex);
            text += item;
        }
        Log("CreateVertexDeclaration(%s)", text.c_str());
        HRESULT result;
        if (Inject("CreateVertexDeclaration", &result))
            return result;
        if (!declaration || list.empty() || list.back().Stream != 0xFF)
            return D3DERR_INVALIDCALL;
        *declaration = new CDeclaration(std::move(list));
        return D3D_OK;
    }
    HRESULT SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration) override {
        return SetBound<CDeclaration>("SetVertexDeclaration", STATE_DECLARATION, declaration);
    }
    HRESULT SetFVF(u32 fvf) override {
        Log("SetFVF(0x%x)", fvf);
        HRESULT result;
        if (Inject("SetFVF", &result))
            return result;
        return Store({STATE_DECLARATION, 0, 0, fvf});
    }
    HRESULT SetStreamSource(u32 stream, IDirect3DVertexBuffer9* buffer, u32 offset, u32 stride) override {
        Log("SetStreamSource(%u, #%u, %u, %u)", stream, buffer ? static_cast<CVertexBuffer*>(buffer)->Serial() : 0u,
            offset, stride);
        HRESULT result;
        if (Inject("SetStreamSource", &result))
            return result;
        if (stream || stride > m_adapter.caps.MaxStreamStride)
            return D3DERR_INVALIDCALL;
        StateEntry entry{STATE_STREAM, 0, 0, offset, stride};
        entry.object = buffer;
        return Store(entry);
    }
    HRESULT SetIndices(IDirect3DIndexBuffer9* buffer) override {
        return SetBound<CIndexBuffer>("SetIndices", STATE_INDICES, buffer);
    }

    HRESULT GetDeviceCaps(D3DCAPS9* caps) override {
        if (!caps)
            return D3DERR_INVALIDCALL;
        *caps                = m_adapter.caps;
        caps->DeviceType     = D3DDEVTYPE_HAL;
        caps->AdapterOrdinal = m_adapterIndex;
        return D3D_OK;
    }

    // ---- Textures
    HRESULT CreateTexture(u32 width, u32 height, u32 levels, u32 usage, u32 format, u32 pool,
                          IDirect3DTexture9** texture, void** shared) override {
        Log("CreateTexture(%u, %u, %u, 0x%x, %u, %u)", width, height, levels, usage, format, pool);
        HRESULT result;
        if (texture)
            *texture = nullptr;
        if (Inject("CreateTexture", &result))
            return result;
        const HRESULT refused = CheckTexture(D3DRTYPE_TEXTURE, width, height, &levels, usage, format, pool);
        if (!texture || shared || refused != D3D_OK)
            return refused != D3D_OK ? refused : D3DERR_INVALIDCALL;
        *texture = new CTexture(this, width, height, levels, usage, format, pool);
        return D3D_OK;
    }
    HRESULT CreateCubeTexture(u32 edge, u32 levels, u32 usage, u32 format, u32 pool, IDirect3DCubeTexture9** texture,
                              void** shared) override {
        Log("CreateCubeTexture(%u, %u, 0x%x, %u, %u)", edge, levels, usage, format, pool);
        HRESULT result;
        if (texture)
            *texture = nullptr;
        if (Inject("CreateCubeTexture", &result))
            return result;
        const HRESULT refused = CheckTexture(D3DRTYPE_CUBETEXTURE, edge, edge, &levels, usage, format, pool);
        if (!texture || shared || refused != D3D_OK)
            return refused != D3D_OK ? refused : D3DERR_INVALIDCALL;
        *texture = new CCubeTexture(this, edge, levels, usage, format, pool);
        return D3D_OK;
    }
    HRESULT UpdateTexture(IDirect3DBaseTexture9* sourceTexture, IDirect3DBaseTexture9* destTexture) override {
        Log("UpdateTexture(#%u, #%u)", TextureSerial(sourceTexture), TextureSerial(destTexture));
        HRESULT result;
        if (Inject("UpdateTexture", &result))
            return result;
        CTextureCore* source = TextureOf(sourceTexture);
        CTextureCore* dest   = TextureOf(destTexture);
        if (!source || !dest || source == dest || sourceTexture->GetType() != destTexture->GetType() ||
            !source->SameDevice(this) || !dest->SameDevice(this) || source->PoolOf() != D3DPOOL_SYSTEMMEM ||
            dest->PoolOf() != D3DPOOL_DEFAULT || source->Format() != dest->Format())
            return D3DERR_INVALIDCALL;
        // The destination's first level is one of the source's; the levels below follow in step.
        const D3DSURFACE_DESC& top  = dest->Level(0, 0)->Desc();
        u32                    skip = 0;
        while (skip < source->Levels() && (source->Level(0, skip)->Desc().Width != top.Width ||
                                           source->Level(0, skip)->Desc().Height != top.Height))
            ++skip;
        if (skip == source->Levels() || source->Levels() - skip < dest->Levels())
            return D3DERR_INVALIDCALL;
        if (m_lost != DEVICE_READY)
            return D3D_OK;
        const u32 block = BlockBytes(source->Format());
        for (u32 face = 0; face < source->Faces(); ++face) {
            RECT dirty;
            if (!source->DirtyOf(face, &dirty))
                continue;
            for (u32 level = 0; level < dest->Levels(); ++level) {
                CSurface* from = source->Level(face, skip + level);
                CSurface* to   = dest->Level(face, level);
                const u32 shift = skip + level, w = to->Desc().Width, h = to->Desc().Height;
                u32       x0 = (u32)dirty.left >> shift, y0 = (u32)dirty.top >> shift;
                u32       x1 = std::min(w, (u32)((dirty.right + (1 << shift) - 1) >> shift));
                u32       y1 = std::min(h, (u32)((dirty.bottom + (1 << shift) - 1) >> shift));
                if (block) {  // whole blocks
                    x0 &= ~3u, y0 &= ~3u, x1 = std::min(w, (x1 + 3) & ~3u), y1 = std::min(h, (y1 + 3) & ~3u);
                    x0 /= 4, x1 = (x1 + 3) / 4, y0 /= 4, y1 = (y1 + 3) / 4;
                }
                const u32 unit = block ? block : BytesPerPixel(source->Format());
                for (u32 y = y0; y < y1; ++y)
                    std::memcpy(to->Bytes() + (size_t)y * to->Pitch() + (size_t)x0 * unit,
                                from->Bytes() + (size_t)y * from->Pitch() + (size_t)x0 * unit, (size_t)(x1 - x0) * unit);
            }
        }
        source->Clean();
        return D3D_OK;
    }
    HRESULT SetTexture(u32 sampler, IDirect3DBaseTexture9* texture) override {
        Log("SetTexture(%u, #%u)", sampler, TextureSerial(texture));
        HRESULT result;
        if (Inject("SetTexture", &result))
            return result;
        const i32     slot = SamplerSlot(sampler);
        CTextureCore* core = TextureOf(texture);
        if (slot < 0 || (texture && (!core || !core->SameDevice(this) || core->PoolOf() == D3DPOOL_SYSTEMMEM ||
                                     core->PoolOf() == D3DPOOL_SCRATCH)))
            return D3DERR_INVALIDCALL;
        StateEntry entry{STATE_TEXTURE, (u32)slot};
        entry.object = texture;
        return Store(entry);
    }
    HRESULT GetTexture(u32 sampler, IDirect3DBaseTexture9** texture) override {
        const i32 slot = SamplerSlot(sampler);
        if (slot < 0 || !texture)
            return D3DERR_INVALIDCALL;
        *texture = m_textures[slot];
        if (*texture)
            (*texture)->AddRef();
        return D3D_OK;
    }
    HRESULT SetSamplerState(u32 sampler, u32 type, u32 value) override {
        Log("SetSamplerState(%u, %u, 0x%x)", sampler, type, value);
        HRESULT result;
        if (Inject("SetSamplerState", &result))
            return result;
        const i32 slot = SamplerSlot(sampler);
        if (slot < 0 || !type || type >= D3DSAMP_COUNT)
            return D3DERR_INVALIDCALL;
        return Store({STATE_SAMPLER, (u32)slot, type, value});
    }
    HRESULT GetSamplerState(u32 sampler, u32 type, u32* value) override {
        const i32 slot = SamplerSlot(sampler);
        if (slot < 0 || !type || type >= D3DSAMP_COUNT || !value || (m_behavior & D3DCREATE_PUREDEVICE))
            return D3DERR_INVALIDCALL;
        *value = m_samplerStates[slot][type];
        return D3D_OK;
    }
    HRESULT SetTextureStageState(u32 stage, u32 type, u32 value) override {
        Log("SetTextureStageState(%u, %u, 0x%x)", stage, type, value);
        HRESULT result;
        if (Inject("SetTextureStageState", &result))
            return result;
        if (stage >= D3DTSS_STAGES || !type || type >= D3DTSS_COUNT)
            return D3DERR_INVALIDCALL;
        return Store({STATE_STAGE, stage, type, value});
    }
    HRESULT GetTextureStageState(u32 stage, u32 type, u32* value) override {
        if (stage >= D3DTSS_STAGES || !type || type >= D3DTSS_COUNT || !value || (m_behavior & D3DCREATE_PUREDEVICE))
            return D3DERR_INVALIDCALL;
        *value = m_stageStates[stage][type];
        return D3D_OK;
    }

    // ---- Transforms, lights, clip planes
    HRESULT SetTransform(u32 state, const D3DMATRIX* matrix) override {
        if (matrix)
            Log("SetTransform(%u, [%g %g %g %g, %g %g %g %g, %g %g %g %g, %g %g %g %g])", state,
                (double)matrix->m[0][0], (double)matrix->m[0][1], (double)matrix->m[0][2], (double)matrix->m[0][3],
                (double)matrix->m[1][0], (double)matrix->m[1][1], (double)matrix->m[1][2], (double)matrix->m[1][3],
                (double)matrix->m[2][0], (double)matrix->m[2][1], (double)matrix->m[2][2], (double)matrix->m[2][3],
                (double)matrix->m[3][0], (double)matrix->m[3][1], (double)matrix->m[3][2], (double)matrix->m[3][3]);
        else
            Log("SetTransform(%u, null)", state);
        HRESULT result;
        if (Inject("SetTransform", &result))
            return result;
        const i32 slot = TransformSlot(state);
        if (slot < 0 || !matrix)
            return D3DERR_INVALIDCALL;
        StateEntry entry{STATE_TRANSFORM, (u32)slot};
        std::memcpy(entry.data.data(), matrix, sizeof(*matrix));
        return Store(entry);
    }
    HRESULT GetTransform(u32 state, D3DMATRIX* matrix) override {
        const i32 slot = TransformSlot(state);
        if (slot < 0 || !matrix || (m_behavior & D3DCREATE_PUREDEVICE))
            return D3DERR_INVALIDCALL;
        *matrix = m_transforms[slot];
        return D3D_OK;
    }
    HRESULT SetLight(u32 index, const D3DLIGHT9* light) override {
        if (light)
            Log("SetLight(%u, type %u, diffuse %g %g %g %g, ambient %g %g %g %g, position %g %g %g, direction %g %g %g, "
                "range %g)",
                index, light->Type, (double)light->Diffuse.r, (double)light->Diffuse.g, (double)light->Diffuse.b,
                (double)light->Diffuse.a, (double)light->Ambient.r, (double)light->Ambient.g, (double)light->Ambient.b,
                (double)light->Ambient.a, (double)light->Position.x, (double)light->Position.y,
                (double)light->Position.z, (double)light->Direction.x, (double)light->Direction.y,
                (double)light->Direction.z, (double)light->Range);
        else
            Log("SetLight(%u, null)", index);
        HRESULT result;
        if (Inject("SetLight", &result))
            return result;
        if (!light || !LightValid(*light))
            return D3DERR_INVALIDCALL;
        StateEntry entry{STATE_LIGHT, index};
        std::memcpy(entry.data.data(), light, sizeof(*light));
        return Store(entry);
    }
    HRESULT GetLight(u32 index, D3DLIGHT9* light) override {
        const auto found = m_lights.find(index);
        if (!light || found == m_lights.end() || (m_behavior & D3DCREATE_PUREDEVICE))
            return D3DERR_INVALIDCALL;
        *light = found->second.light;
        return D3D_OK;
    }
    HRESULT LightEnable(u32 index, u32 enable) override {
        Log("LightEnable(%u, %u)", index, enable);
        HRESULT result;
        if (Inject("LightEnable", &result))
            return result;
        // A hardware device lights at most its number of active lights at once.
        if (enable && !(m_behavior & D3DCREATE_SOFTWARE_VERTEXPROCESSING) && !m_recording) {
            const auto found   = m_lights.find(index);
            const bool already = found != m_lights.end() && found->second.enabled;
            if (!already && EnabledLights() >= m_adapter.caps.MaxActiveLights)
                return D3DERR_INVALIDCALL;
        }
        return Store({STATE_LIGHT_ENABLE, index, 0, enable ? 1u : 0u});
    }
    HRESULT GetLightEnable(u32 index, u32* enable) override {
        const auto found = m_lights.find(index);
        if (!enable || found == m_lights.end() || (m_behavior & D3DCREATE_PUREDEVICE))
            return D3DERR_INVALIDCALL;
        *enable = found->second.enabled ? 1 : 0;
        return D3D_OK;
    }
    HRESULT SetClipPlane(u32 index, const float* plane) override {
        Log("SetClipPlane(%u, [%g %g %g %g])", index, plane ? (double)plane[0] : 0.0, plane ? (double)plane[1] : 0.0,
            plane ? (double)plane[2] : 0.0, plane ? (double)plane[3] : 0.0);
        HRESULT result;
        if (Inject("SetClipPlane", &result))
            return result;
        if (!plane || index >= std::min<u32>(m_adapter.caps.MaxUserClipPlanes, CLIP_PLANES))
            return D3DERR_INVALIDCALL;
        StateEntry entry{STATE_CLIP_PLANE, index};
        std::copy(plane, plane + 4, entry.data.begin());
        return Store(entry);
    }
    HRESULT GetClipPlane(u32 index, float* plane) override {
        if (!plane || index >= std::min<u32>(m_adapter.caps.MaxUserClipPlanes, CLIP_PLANES) ||
            (m_behavior & D3DCREATE_PUREDEVICE))
            return D3DERR_INVALIDCALL;
        std::copy(m_clipPlanes[index], m_clipPlanes[index] + 4, plane);
        return D3D_OK;
    }

    // ---- Draws
    HRESULT DrawPrimitive(u32 type, u32 startVertex, u32 primitiveCount) override {
        Log("DrawPrimitive(%u, %u, %u)", type, startVertex, primitiveCount);
        HRESULT result;
        if (Inject("DrawPrimitive", &result))
            return result;
        const u64 vertices = VerticesOf(type, primitiveCount);
        if (const HRESULT refused = CheckDraw(type, primitiveCount); refused != D3D_OK)
            return refused;
        if (!StreamHolds((u64)startVertex + vertices))
            return D3DERR_INVALIDCALL;
        if (D3d9CapturedDraw* draw = Capture("DrawPrimitive", type, primitiveCount))
            draw->startVertex = startVertex;
        return Drawn(primitiveCount);
    }
    HRESULT DrawIndexedPrimitive(u32 type, i32 baseVertex, u32 minIndex, u32 vertexCount, u32 startIndex,
                                 u32 primitiveCount) override {
        Log("DrawIndexedPrimitive(%u, %d, %u, %u, %u, %u)", type, baseVertex, minIndex, vertexCount, startIndex,
            primitiveCount);
        HRESULT result;
        if (Inject("DrawIndexedPrimitive", &result))
            return result;
        if (const HRESULT refused = CheckDraw(type, primitiveCount); refused != D3D_OK)
            return refused;
        if (!primitiveCount)
            return D3D_OK;
        if (!m_indices || !vertexCount)
            return D3DERR_INVALIDCALL;
        // The vertex range given lies in stream 0, every index read lies in the index buffer and in
        // the range, and the vertices they name lie in stream 0.
        const i64 first = (i64)baseVertex + minIndex;
        if (first < 0 || !StreamHolds((u64)first + vertexCount))
            return D3DERR_INVALIDCALL;
        const u32 indexBytes = m_indices->Format() == D3DFMT_INDEX32 ? 4 : 2;
        const u64 indices    = VerticesOf(type, primitiveCount);
        if (((u64)startIndex + indices) * indexBytes > m_indices->Size())
            return D3DERR_INVALIDCALL;
        const u8* bytes = m_indices->Bytes() + (size_t)startIndex * indexBytes;
        for (u64 i = 0; i < indices; ++i) {
            u32 index = 0;
            std::memcpy(&index, bytes + i * indexBytes, indexBytes);
            if (index < minIndex || index - minIndex >= vertexCount)
                return D3DERR_INVALIDCALL;
        }
        if (D3d9CapturedDraw* draw = Capture("DrawIndexedPrimitive", type, primitiveCount)) {
            draw->baseVertex  = baseVertex;
            draw->minIndex    = minIndex;
            draw->vertexCount = vertexCount;
            draw->startIndex  = startIndex;
            draw->indexBytes  = indexBytes;
            draw->indices.assign(m_indices->Bytes(), m_indices->Bytes() + m_indices->Size());
        }
        return Drawn(primitiveCount);
    }
    HRESULT DrawPrimitiveUP(u32 type, u32 primitiveCount, const void* vertices, u32 stride) override {
        Log("DrawPrimitiveUP(%u, %u, %s, %u)", type, primitiveCount, vertices ? "data" : "null", stride);
        HRESULT result;
        if (Inject("DrawPrimitiveUP", &result))
            return result;
        if (!vertices || !stride || stride > m_adapter.caps.MaxStreamStride || stride < VertexBytes())
            return D3DERR_INVALIDCALL;
        if (const HRESULT refused = CheckDraw(type, primitiveCount, false); refused != D3D_OK)
            return refused;
        // The caller's vertices replace stream 0, which is left unbound.
        Bind(&m_stream, static_cast<CVertexBuffer*>(nullptr));
        m_streamOffset = m_streamStride = 0;
        if (D3d9CapturedDraw* draw = Capture("DrawPrimitiveUP", type, primitiveCount)) {
            draw->stride = stride;
            draw->vertices.assign((const u8*)vertices, (const u8*)vertices + VerticesOf(type, primitiveCount) * stride);
        }
        return Drawn(primitiveCount);
    }

    // ---- Shaders
    HRESULT CreateVertexShader(const u32* tokens, IDirect3DVertexShader9** shader) override {
        return CreateShader(tokens, false, shader);
    }
    HRESULT SetVertexShader(IDirect3DVertexShader9* shader) override {
        return SetBound<CVertexShader>("SetVertexShader", STATE_VERTEX_SHADER, shader);
    }
    HRESULT GetVertexShader(IDirect3DVertexShader9** shader) override { return GetBound(m_vertexShader, shader); }
    HRESULT CreatePixelShader(const u32* tokens, IDirect3DPixelShader9** shader) override {
        return CreateShader(tokens, true, shader);
    }
    HRESULT SetPixelShader(IDirect3DPixelShader9* shader) override {
        return SetBound<CPixelShader>("SetPixelShader", STATE_PIXEL_SHADER, shader);
    }
    HRESULT GetPixelShader(IDirect3DPixelShader9** shader) override { return GetBound(m_pixelShader, shader); }
    HRESULT SetVertexShaderConstantF(u32 start, const float* values, u32 count) override {
        return SetConstants("SetVertexShaderConstantF", STATE_VERTEX_CONST, start, values, count);
    }
    HRESULT GetVertexShaderConstantF(u32 start, float* values, u32 count) override {
        if (!values || (u64)start + count > VertexConstants() || (m_behavior & D3DCREATE_PUREDEVICE))
            return D3DERR_INVALIDCALL;
        std::copy(m_vertexConsts.begin() + (ptrdiff_t)start * 4, m_vertexConsts.begin() + (ptrdiff_t)(start + count) * 4,
                  values);
        return D3D_OK;
    }
    HRESULT SetPixelShaderConstantF(u32 start, const float* values, u32 count) override {
        return SetConstants("SetPixelShaderConstantF", STATE_PIXEL_CONST, start, values, count);
    }
    HRESULT GetPixelShaderConstantF(u32 start, float* values, u32 count) override {
        if (!values || (u64)start + count > PixelConstants() || (m_behavior & D3DCREATE_PUREDEVICE))
            return D3DERR_INVALIDCALL;
        std::copy(m_pixelConsts.begin() + (ptrdiff_t)start * 4, m_pixelConsts.begin() + (ptrdiff_t)(start + count) * 4,
                  values);
        return D3D_OK;
    }

    // ---- State blocks
    HRESULT BeginStateBlock() override {
        Log("BeginStateBlock()");
        HRESULT result;
        if (Inject("BeginStateBlock", &result))
            return result;
        if (m_recording)
            return D3DERR_INVALIDCALL;
        m_recording = new CStateBlock(this);
        return D3D_OK;
    }
    HRESULT EndStateBlock(IDirect3DStateBlock9** block) override {
        Log("EndStateBlock()");
        HRESULT result;
        if (Inject("EndStateBlock", &result))
            return result;
        if (!block || !m_recording)
            return D3DERR_INVALIDCALL;
        *block      = m_recording;
        m_recording = nullptr;
        return D3D_OK;
    }
    HRESULT CreateStateBlock(u32 type, IDirect3DStateBlock9** block) override {
        Log("CreateStateBlock(%u)", type);
        HRESULT result;
        if (Inject("CreateStateBlock", &result))
            return result;
        if (!block || m_recording || type < D3DSBT_ALL || type > D3DSBT_VERTEXSTATE)
            return D3DERR_INVALIDCALL;
        auto* made = new CStateBlock(this);
        for (StateEntry entry : StatesOf(type)) {
            Read(&entry);
            made->Record(entry);
        }
        *block = made;
        return D3D_OK;
    }

    // The state of an entry set on the device (a state block's Apply, or a Set call).
    void Write(const StateEntry& e) {
        switch (e.kind) {
            case STATE_RENDER: m_renderStates[e.a] = e.value; break;
            case STATE_SAMPLER: m_samplerStates[e.a][e.b] = e.value; break;
            case STATE_STAGE: m_stageStates[e.a][e.b] = e.value; break;
            case STATE_TEXTURE: Bind(&m_textures[e.a], static_cast<IDirect3DBaseTexture9*>(e.object)); break;
            case STATE_TRANSFORM: std::memcpy(&m_transforms[e.a], e.data.data(), sizeof(D3DMATRIX)); break;
            case STATE_LIGHT: std::memcpy(&m_lights[e.a].light, e.data.data(), sizeof(D3DLIGHT9)); break;
            case STATE_LIGHT_ENABLE: {
                auto found = m_lights.find(e.a);
                if (found == m_lights.end())
                    found = m_lights.emplace(e.a, LightSlot{DefaultLight(), false}).first;
                found->second.enabled = e.value != 0;
                break;
            }
            case STATE_CLIP_PLANE: std::copy(e.data.begin(), e.data.begin() + 4, m_clipPlanes[e.a]); break;
            case STATE_VERTEX_SHADER: Bind(&m_vertexShader, static_cast<CVertexShader*>(e.object)); break;
            case STATE_PIXEL_SHADER: Bind(&m_pixelShader, static_cast<CPixelShader*>(e.object)); break;
            case STATE_VERTEX_CONST: std::copy(e.data.begin(), e.data.begin() + 4, &m_vertexConsts[(size_t)e.a * 4]); break;
            case STATE_PIXEL_CONST: std::copy(e.data.begin(), e.data.begin() + 4, &m_pixelConsts[(size_t)e.a * 4]); break;
            case STATE_MATERIAL: std::memcpy(&m_material, e.data.data(), sizeof(D3DMATERIAL9)); break;
            case STATE_VIEWPORT: std::memcpy(&m_viewport, e.data.data(), sizeof(D3DVIEWPORT9)); break;
            case STATE_STREAM:
                Bind(&m_stream, static_cast<CVertexBuffer*>(static_cast<IDirect3DVertexBuffer9*>(e.object)));
                m_streamOffset = e.value;
                m_streamStride = e.value2;
                break;
            case STATE_INDICES:
                Bind(&m_indices, static_cast<CIndexBuffer*>(static_cast<IDirect3DIndexBuffer9*>(e.object)));
                break;
            case STATE_DECLARATION:
                Bind(&m_declaration, static_cast<CDeclaration*>(static_cast<IDirect3DVertexDeclaration9*>(e.object)));
                m_fvf = e.value;
                break;
            default: break;
        }
    }
    // The device's current value of an entry's state (its object not referenced).
    void Read(StateEntry* e) const {
        switch (e->kind) {
            case STATE_RENDER: e->value = m_renderStates[e->a]; break;
            case STATE_SAMPLER: e->value = m_samplerStates[e->a][e->b]; break;
            case STATE_STAGE: e->value = m_stageStates[e->a][e->b]; break;
            case STATE_TEXTURE: e->object = m_textures[e->a]; break;
            case STATE_TRANSFORM: std::memcpy(e->data.data(), &m_transforms[e->a], sizeof(D3DMATRIX)); break;
            case STATE_LIGHT:
            case STATE_LIGHT_ENABLE: {
                const auto found = m_lights.find(e->a);
                const D3DLIGHT9 light = found != m_lights.end() ? found->second.light : DefaultLight();
                std::memcpy(e->data.data(), &light, sizeof(light));
                e->value = found != m_lights.end() && found->second.enabled;
                break;
            }
            case STATE_CLIP_PLANE: std::copy(m_clipPlanes[e->a], m_clipPlanes[e->a] + 4, e->data.begin()); break;
            case STATE_VERTEX_SHADER: e->object = m_vertexShader; break;
            case STATE_PIXEL_SHADER: e->object = m_pixelShader; break;
            case STATE_VERTEX_CONST: std::copy_n(&m_vertexConsts[(size_t)e->a * 4], 4, e->data.begin()); break;
            case STATE_PIXEL_CONST: std::copy_n(&m_pixelConsts[(size_t)e->a * 4], 4, e->data.begin()); break;
            case STATE_MATERIAL: std::memcpy(e->data.data(), &m_material, sizeof(D3DMATERIAL9)); break;
            case STATE_VIEWPORT: std::memcpy(e->data.data(), &m_viewport, sizeof(D3DVIEWPORT9)); break;
            case STATE_STREAM:
                e->object = static_cast<IDirect3DVertexBuffer9*>(m_stream);
                e->value  = m_streamOffset;
                e->value2 = m_streamStride;
                break;
            case STATE_INDICES: e->object = static_cast<IDirect3DIndexBuffer9*>(m_indices); break;
            case STATE_DECLARATION:
                e->object = static_cast<IDirect3DVertexDeclaration9*>(m_declaration);
                e->value  = m_fvf;
                break;
            default: break;
        }
    }

    // The checks CreateDevice and Reset make of the presentation parameters.
    HRESULT Check(const D3DPRESENT_PARAMETERS& p) const { return CheckParameters(m_adapter, p); }

    static HRESULT CheckParameters(const D3d9Adapter& adapter, const D3DPRESENT_PARAMETERS& p) {
        if (!p.hDeviceWindow || p.BackBufferCount > 1 || p.SwapEffect != D3DSWAPEFFECT_DISCARD)
            return D3DERR_INVALIDCALL;
        if (!p.BackBufferWidth || !p.BackBufferHeight)
            return D3DERR_INVALIDCALL;
        if (p.Windowed) {
            if (p.FullScreen_RefreshRateInHz || (p.BackBufferFormat != adapter.desktop.Format &&
                                                 p.BackBufferFormat != D3DFMT_UNKNOWN))
                return D3DERR_INVALIDCALL;
        } else {
            if (p.BackBufferFormat != D3DFMT_X8R8G8B8 && p.BackBufferFormat != D3DFMT_R5G6B5)
                return D3DERR_INVALIDCALL;
            if (p.FullScreen_RefreshRateInHz &&
                std::find(adapter.refreshRates.begin(), adapter.refreshRates.end(), p.FullScreen_RefreshRateInHz) ==
                    adapter.refreshRates.end())
                return D3DERR_INVALIDCALL;
        }
        if (p.EnableAutoDepthStencil) {
            if (!IsDepthFormat(p.AutoDepthStencilFormat))
                return D3DERR_INVALIDCALL;
            if (p.AutoDepthStencilFormat == D3DFMT_D24S8 && !adapter.depthD24S8)
                return D3DERR_NOTAVAILABLE;
        }
        if (!MultisampleOf(adapter, p.MultiSampleType, p.MultiSampleQuality))
            return D3DERR_INVALIDCALL;
        if (p.MultiSampleType && p.SwapEffect != D3DSWAPEFFECT_DISCARD)
            return D3DERR_INVALIDCALL;
        return D3D_OK;
    }
    static bool MultisampleOf(const D3d9Adapter& adapter, u32 type, u32 quality) {
        if (type == D3DMULTISAMPLE_NONE)
            return quality == 0;
        if (type == D3DMULTISAMPLE_NONMASKABLE)
            return quality < adapter.nonMaskableLevels;
        return type <= 16 && (adapter.multisampleMask & (1u << type)) && quality == 0;
    }

private:
    bool MultisampleAccepted(u32 type, u32 quality) const { return MultisampleOf(m_adapter, type, quality); }

    bool Inject(const char* name, HRESULT* result) {
        if (!Injected(name, result))
            return false;
        if (*result == D3DERR_DEVICELOST)
            Lose();
        return true;
    }

    static bool Inside(const RECT& r, const D3DSURFACE_DESC& desc) {
        return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom && (u32)r.right <= desc.Width &&
               (u32)r.bottom <= desc.Height;
    }

    CSurface* Own(IDirect3DSurface9* surface) const { return static_cast<CSurface*>(surface); }

    template <class T>
    static void Bind(T** slot, T* object) {
        if (*slot == object)
            return;
        if (object)
            object->AddRef();
        if (*slot)
            (*slot)->Release();
        *slot = object;
    }
    template <class T>
    static void Drop(T*& object) {
        if (object)
            object->Release();
        object = nullptr;
    }

    static constexpr u32 SAMPLER_SLOTS = 21;  // 16 pixel samplers, the displacement map, 4 vertex samplers
    static constexpr u32 TRANSFORMS    = 24 + 256;
    static constexpr u32 CLIP_PLANES   = 32;

    struct LightSlot {
        D3DLIGHT9 light{};
        bool      enabled = false;
    };

    // A Set call's state: recorded into the state block being recorded, else set.
    HRESULT Store(const StateEntry& entry) {
        if (m_recording)
            m_recording->Record(entry);
        else
            Write(entry);
        return D3D_OK;
    }

    static i32 SamplerSlot(u32 sampler) {
        if (sampler < 16)
            return (i32)sampler;
        if (sampler >= D3DDMAPSAMPLER && sampler <= D3DVERTEXTEXTURESAMPLER3)
            return (i32)(16 + sampler - D3DDMAPSAMPLER);
        return -1;
    }
    static i32 TransformSlot(u32 state) {
        if (state == D3DTS_VIEW || state == D3DTS_PROJECTION || (state >= D3DTS_TEXTURE0 && state <= D3DTS_TEXTURE7))
            return (i32)state;
        if (state >= D3DTS_WORLDMATRIX(0) && state <= D3DTS_WORLDMATRIX(255))
            return (i32)(24 + state - D3DTS_WORLDMATRIX(0));
        return -1;
    }

    // The documented checks of SetLight: a known type, ranges within the float's square root,
    // attenuations not negative, a direction for spots and directional lights, 0 <= theta <= phi <= pi.
    static bool LightValid(const D3DLIGHT9& light) {
        if (light.Type < D3DLIGHT_POINT || light.Type > D3DLIGHT_DIRECTIONAL)
            return false;
        const bool directed = light.Type != D3DLIGHT_POINT;
        if (directed && light.Direction.x == 0.0f && light.Direction.y == 0.0f && light.Direction.z == 0.0f)
            return false;
        if (light.Type != D3DLIGHT_DIRECTIONAL) {
            if (!(light.Range >= 0.0f && light.Range <= std::sqrt(FLT_MAX)))
                return false;
            if (light.Attenuation0 < 0.0f || light.Attenuation1 < 0.0f || light.Attenuation2 < 0.0f)
                return false;
        }
        if (light.Type == D3DLIGHT_SPOT &&
            !(light.Theta >= 0.0f && light.Theta <= light.Phi && light.Phi <= 3.14159265f))
            return false;
        return true;
    }
    // The light LightEnable makes of an index never set: white, directional along +z.
    static D3DLIGHT9 DefaultLight() {
        D3DLIGHT9 light{};
        light.Type      = D3DLIGHT_DIRECTIONAL;
        light.Diffuse   = {1.0f, 1.0f, 1.0f, 0.0f};
        light.Direction = {0.0f, 0.0f, 1.0f};
        return light;
    }
    u32 EnabledLights() const {
        u32 count = 0;
        for (const auto& [index, slot] : m_lights)
            count += slot.enabled;
        return count;
    }

    // The documented limits of texture creation: a format the adapter takes for the usage, pools the
    // usage allows, sizes within the caps (powers of two where the caps ask), whole chains at most.
    HRESULT CheckTexture(u32 type, u32 width, u32 height, u32* levels, u32 usage, u32 format, u32 pool) const {
        const D3DCAPS9& caps = m_adapter.caps;
        if (!width || !height || width > caps.MaxTextureWidth || height > caps.MaxTextureHeight)
            return D3DERR_INVALIDCALL;
        if (usage & ~(D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL | D3DUSAGE_DYNAMIC | D3DUSAGE_AUTOGENMIPMAP))
            return D3DERR_INVALIDCALL;
        if (pool > D3DPOOL_SCRATCH || ((usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL)) && pool != D3DPOOL_DEFAULT) ||
            ((usage & D3DUSAGE_DYNAMIC) && pool == D3DPOOL_MANAGED) ||
            ((usage & D3DUSAGE_RENDERTARGET) && (usage & D3DUSAGE_DEPTHSTENCIL)))
            return D3DERR_INVALIDCALL;
        const u32 chain = FullChain(width, height);
        if (*levels > chain)
            return D3DERR_INVALIDCALL;
        const u32 count = *levels ? *levels : chain;
        if (type == D3DRTYPE_CUBETEXTURE) {
            if (!(caps.TextureCaps & D3DPTEXTURECAPS_CUBEMAP))
                return D3DERR_INVALIDCALL;
            if ((caps.TextureCaps & D3DPTEXTURECAPS_CUBEMAP_POW2) && !IsPowerOfTwo(width))
                return D3DERR_INVALIDCALL;
            if (count > 1 && !(caps.TextureCaps & D3DPTEXTURECAPS_MIPCUBEMAP))
                return D3DERR_INVALIDCALL;
        } else if ((caps.TextureCaps & D3DPTEXTURECAPS_POW2) && (!IsPowerOfTwo(width) || !IsPowerOfTwo(height))) {
            // Sizes that are not powers of two only conditionally: one level.
            if (!(caps.TextureCaps & D3DPTEXTURECAPS_NONPOW2CONDITIONAL) || count > 1)
                return D3DERR_INVALIDCALL;
        }
        if (count > 1 && !(caps.TextureCaps & D3DPTEXTURECAPS_MIPMAP))
            return D3DERR_INVALIDCALL;
        if (BlockBytes(format) && ((width | height) & 3) && count == 1 && (width > 4 || height > 4))
            return D3DERR_INVALIDCALL;  // compressed levels are whole blocks unless they are the small ones
        if (!KnownFormat(format))
            return D3DERR_INVALIDCALL;
        if (pool != D3DPOOL_SCRATCH) {
            const u32 kind = usage & D3DUSAGE_RENDERTARGET ? D3DUSAGE_RENDERTARGET : usage & D3DUSAGE_DEPTHSTENCIL;
            if (!FormatSupported(m_adapter, kind, type, format))
                return D3DERR_INVALIDCALL;
        }
        *levels = count;
        return D3D_OK;
    }

public:
    // Whether the adapter takes the format for the usage (0, render target or depth) and resource type.
    static bool FormatSupported(const D3d9Adapter& adapter, u32 usage, u32 type, u32 format) {
        const auto in = [format](const std::vector<u32>& list) {
            return std::find(list.begin(), list.end(), format) != list.end();
        };
        if (usage == D3DUSAGE_DEPTHSTENCIL) {
            if (format == D3DFMT_INTZ)
                return adapter.depthTextures;
            if (!IsDepthFormat(format) || (format == D3DFMT_D24S8 && !adapter.depthD24S8))
                return false;
            return type == D3DRTYPE_SURFACE;
        }
        if (usage == D3DUSAGE_RENDERTARGET)
            return in(adapter.renderTargetFormats);
        if (type == D3DRTYPE_SURFACE)
            return in(adapter.textureFormats) || in(adapter.renderTargetFormats);
        return (type == D3DRTYPE_TEXTURE || type == D3DRTYPE_CUBETEXTURE) && in(adapter.textureFormats);
    }

private:
    static u64 VerticesOf(u32 type, u32 primitives) {
        if (!primitives)
            return 0;
        switch (type) {
            case D3DPT_POINTLIST: return primitives;
            case D3DPT_LINELIST: return (u64)primitives * 2;
            case D3DPT_LINESTRIP: return (u64)primitives + 1;
            case D3DPT_TRIANGLELIST: return (u64)primitives * 3;
            case D3DPT_TRIANGLESTRIP:
            case D3DPT_TRIANGLEFAN: return (u64)primitives + 2;
            default: return 0;
        }
    }
    // Bytes of a vertex of the current declaration or vertex code.
    u32 VertexBytes() const { return m_declaration ? m_declaration->StreamZeroBytes() : FvfStride(m_fvf); }

    // What every draw needs: a scene, a known primitive type, a count within the caps, a vertex
    // layout and, unless the vertices come from the caller, stream 0 with a stride that holds it.
    HRESULT CheckDraw(u32 type, u32 primitives, bool stream = true) const {
        if (!m_inScene || type < D3DPT_POINTLIST || type > D3DPT_TRIANGLEFAN ||
            primitives > m_adapter.caps.MaxPrimitiveCount)
            return D3DERR_INVALIDCALL;
        if (!m_declaration && !m_fvf)
            return D3DERR_INVALIDCALL;
        if (stream && primitives && (!m_stream || !m_streamStride || m_streamStride < VertexBytes()))
            return D3DERR_INVALIDCALL;
        return D3D_OK;
    }
    // Whether stream 0 holds `vertices` vertices from its offset.
    bool StreamHolds(u64 vertices) const {
        return m_stream && m_streamOffset + vertices * m_streamStride <= m_stream->Size();
    }
    // A draw that passed its checks, kept with its state while the tests capture draws.
    D3d9CapturedDraw* Capture(const char* call, u32 type, u32 primitives) {
        if (!State().capture)
            return nullptr;
        D3d9CapturedDraw& draw = State().captured.emplace_back();
        draw.call       = call;
        draw.type       = type;
        draw.primitives = primitives;
        draw.fvf        = m_declaration ? 0 : m_fvf;
        if (m_declaration) {
            u32 count = 0;
            m_declaration->GetDeclaration(nullptr, &count);
            draw.declaration.resize(count);
            m_declaration->GetDeclaration(draw.declaration.data(), &count);
        }
        if (m_vertexShader) {
            u32 bytes = 0;
            m_vertexShader->GetFunction(nullptr, &bytes);
            draw.vertexShader.resize(bytes / 4);
            m_vertexShader->GetFunction(draw.vertexShader.data(), &bytes);
        }
        draw.vertexConstants = m_vertexConsts;
        if (m_stream) {
            draw.stride = m_streamStride;
            draw.vertices.assign(m_stream->Bytes() + m_streamOffset, m_stream->Bytes() + m_stream->Size());
        }
        draw.texture0 = m_textures[0];
        return &draw;
    }
    // A draw that passed its checks: counted unless the device is lost, which draws nothing.
    HRESULT Drawn(u32 primitives) {
        if (m_lost != DEVICE_READY || !primitives)
            return D3D_OK;
        ++State().drawCalls;
        State().primitives += primitives;
        return D3D_OK;
    }

    u32 VertexConstants() const {
        return (m_behavior & D3DCREATE_SOFTWARE_VERTEXPROCESSING) ? 8192 : m_adapter.caps.MaxVertexShaderConst;
    }
    u32 PixelConstants() const { return ShaderPixelConstants(m_adapter.caps.PixelShaderVersion); }

    // The Set calls of one bound object: logged with the object's serial, a scripted result, then
    // the binding stored (or recorded by the block being recorded).
    template <class Object, class Interface>
    HRESULT SetBound(const char* name, u32 kind, Interface* object) {
        Log("%s(#%u)", name, object ? static_cast<Object*>(object)->Serial() : 0u);
        HRESULT result;
        if (Inject(name, &result))
            return result;
        StateEntry entry{kind};
        entry.object = object;
        return Store(entry);
    }
    // The Get calls of one bound object: the object with a reference for the caller, or null.
    template <class Object, class Interface>
    static HRESULT GetBound(Object* bound, Interface** object) {
        if (!object)
            return D3DERR_INVALIDCALL;
        *object = bound;
        if (bound)
            bound->AddRef();
        return D3D_OK;
    }

    template <class Shader>
    HRESULT CreateShader(const u32* tokens, bool pixel, Shader** shader) {
        const char* name = pixel ? "CreatePixelShader" : "CreateVertexShader";
        if (tokens)
            Log("%s(%s %u.%u)", name, pixel ? "ps" : "vs", D3DSHADER_VERSION_MAJOR(tokens[0]),
                D3DSHADER_VERSION_MINOR(tokens[0]));
        else
            Log("%s(null)", name);
        HRESULT result;
        if (shader)
            *shader = nullptr;
        if (Inject(name, &result))
            return result;
        if (!shader)
            return D3DERR_INVALIDCALL;
        // Software vertex processing runs every vertex shader version with 8192 constants.
        const u32 version = pixel ? m_adapter.caps.PixelShaderVersion
                            : (m_behavior & D3DCREATE_SOFTWARE_VERTEXPROCESSING) ? D3DVS_VERSION(3, 0)
                                                                                 : m_adapter.caps.VertexShaderVersion;
        u32 count = 0;
        if (ShaderCheckTokens(tokens, pixel, version, VertexConstants(), &count, &State().shaderRefusal) != D3D_OK)
            return D3DERR_INVALIDCALL;
        if constexpr (std::is_same_v<Shader, IDirect3DPixelShader9>)
            *shader = new CPixelShader(tokens, count);
        else
            *shader = new CVertexShader(tokens, count);
        return D3D_OK;
    }

    HRESULT SetConstants(const char* name, u32 kind, u32 start, const float* values, u32 count) {
        if (values && count)
            Log("%s(%u, %u, [%g %g %g %g%s])", name, start, count, (double)values[0], (double)values[1],
                (double)values[2], (double)values[3], count > 1 ? " .." : "");
        else
            Log("%s(%u, %u, null)", name, start, count);
        HRESULT result;
        if (Inject(name, &result))
            return result;
        const u32 limit = kind == STATE_VERTEX_CONST ? VertexConstants() : PixelConstants();
        if (!values || (u64)start + count > limit)
            return D3DERR_INVALIDCALL;
        for (u32 i = 0; i < count; ++i) {
            StateEntry entry{kind, start + i};
            std::copy(values + (size_t)i * 4, values + (size_t)i * 4 + 4, entry.data.begin());
            Store(entry);
        }
        return D3D_OK;
    }

    // The states of a state block kind, as the documentation lists them.
    std::vector<StateEntry> StatesOf(u32 type) const {
        static constexpr u32 VERTEX_RS[] = {
            D3DRS_SHADEMODE, D3DRS_CULLMODE, D3DRS_FOGENABLE, D3DRS_SPECULARENABLE, D3DRS_FOGCOLOR,
            D3DRS_FOGTABLEMODE, D3DRS_FOGSTART, D3DRS_FOGEND, D3DRS_FOGDENSITY, D3DRS_RANGEFOGENABLE, D3DRS_CLIPPING,
            D3DRS_LIGHTING, D3DRS_AMBIENT, D3DRS_FOGVERTEXMODE, D3DRS_COLORVERTEX, D3DRS_LOCALVIEWER,
            D3DRS_NORMALIZENORMALS, D3DRS_DIFFUSEMATERIALSOURCE, D3DRS_SPECULARMATERIALSOURCE,
            D3DRS_AMBIENTMATERIALSOURCE, D3DRS_EMISSIVEMATERIALSOURCE, D3DRS_VERTEXBLEND, D3DRS_CLIPPLANEENABLE,
            D3DRS_POINTSIZE, D3DRS_POINTSIZE_MIN, D3DRS_POINTSPRITEENABLE, D3DRS_POINTSCALEENABLE,
            D3DRS_POINTSCALE_A, D3DRS_POINTSCALE_B, D3DRS_POINTSCALE_C, D3DRS_MULTISAMPLEANTIALIAS,
            D3DRS_MULTISAMPLEMASK, D3DRS_PATCHEDGESTYLE, D3DRS_POINTSIZE_MAX, D3DRS_INDEXEDVERTEXBLENDENABLE,
            D3DRS_TWEENFACTOR, D3DRS_POSITIONDEGREE, D3DRS_NORMALDEGREE, D3DRS_MINTESSELLATIONLEVEL,
            D3DRS_MAXTESSELLATIONLEVEL, D3DRS_ADAPTIVETESS_X, D3DRS_ADAPTIVETESS_Y, D3DRS_ADAPTIVETESS_Z,
            D3DRS_ADAPTIVETESS_W, D3DRS_ENABLEADAPTIVETESSELLATION};
        static constexpr u32 PIXEL_RS[] = {
            D3DRS_ZENABLE, D3DRS_FILLMODE, D3DRS_SHADEMODE, D3DRS_ZWRITEENABLE, D3DRS_ALPHATESTENABLE,
            D3DRS_LASTPIXEL, D3DRS_SRCBLEND, D3DRS_DESTBLEND, D3DRS_ZFUNC, D3DRS_ALPHAREF, D3DRS_ALPHAFUNC,
            D3DRS_DITHERENABLE, D3DRS_FOGSTART, D3DRS_FOGEND, D3DRS_FOGDENSITY, D3DRS_ALPHABLENDENABLE,
            D3DRS_DEPTHBIAS, D3DRS_STENCILENABLE, D3DRS_STENCILFAIL, D3DRS_STENCILZFAIL, D3DRS_STENCILPASS,
            D3DRS_STENCILFUNC, D3DRS_STENCILREF, D3DRS_STENCILMASK, D3DRS_STENCILWRITEMASK, D3DRS_TEXTUREFACTOR,
            D3DRS_WRAP0, D3DRS_WRAP0 + 1, D3DRS_WRAP0 + 2, D3DRS_WRAP0 + 3, D3DRS_WRAP0 + 4, D3DRS_WRAP0 + 5,
            D3DRS_WRAP0 + 6, D3DRS_WRAP0 + 7, D3DRS_COLORWRITEENABLE, D3DRS_BLENDOP, D3DRS_SCISSORTESTENABLE,
            D3DRS_SLOPESCALEDEPTHBIAS, D3DRS_ANTIALIASEDLINEENABLE, D3DRS_TWOSIDEDSTENCILMODE, D3DRS_CCW_STENCILFAIL,
            D3DRS_CCW_STENCILZFAIL, D3DRS_CCW_STENCILPASS, D3DRS_CCW_STENCILFUNC, D3DRS_COLORWRITEENABLE1,
            D3DRS_COLORWRITEENABLE2, D3DRS_COLORWRITEENABLE3, D3DRS_BLENDFACTOR, D3DRS_SRGBWRITEENABLE,
            D3DRS_WRAP8, D3DRS_WRAP8 + 1, D3DRS_WRAP8 + 2, D3DRS_WRAP8 + 3, D3DRS_WRAP8 + 4, D3DRS_WRAP8 + 5,
            D3DRS_WRAP8 + 6, D3DRS_WRAP8 + 7, D3DRS_SEPARATEALPHABLENDENABLE, D3DRS_SRCBLENDALPHA,
            D3DRS_DESTBLENDALPHA, D3DRS_BLENDOPALPHA};
        const bool all = type == D3DSBT_ALL, pixel = all || type == D3DSBT_PIXELSTATE,
                   vertex = all || type == D3DSBT_VERTEXSTATE;
        std::vector<StateEntry> list;
        const auto add = [&list](u32 kind, u32 a, u32 b = 0) { list.push_back({kind, a, b}); };
        if (all) {
            for (u32 state = 0; state < D3DRS_COUNT; ++state)
                add(STATE_RENDER, state);
        } else {
            for (u32 state : pixel ? std::vector<u32>(std::begin(PIXEL_RS), std::end(PIXEL_RS))
                                   : std::vector<u32>(std::begin(VERTEX_RS), std::end(VERTEX_RS)))
                add(STATE_RENDER, state);
        }
        for (u32 slot = 0; slot < SAMPLER_SLOTS; ++slot)
            for (u32 state = 1; state < D3DSAMP_COUNT; ++state)
                if (all || (state == D3DSAMP_DMAPOFFSET ? vertex : pixel))
                    add(STATE_SAMPLER, slot, state);
        for (u32 stage = 0; stage < D3DTSS_STAGES; ++stage)
            for (u32 state = 1; state < D3DTSS_COUNT; ++state) {
                const bool vertexState = state == D3DTSS_TEXCOORDINDEX || state == D3DTSS_TEXTURETRANSFORMFLAGS;
                if (all || (vertexState ? vertex : pixel))
                    add(STATE_STAGE, stage, state);
            }
        if (pixel) {
            add(STATE_PIXEL_SHADER, 0);
            for (u32 i = 0; i < PixelConstants(); ++i)
                add(STATE_PIXEL_CONST, i);
        }
        if (vertex) {
            add(STATE_VERTEX_SHADER, 0);
            add(STATE_DECLARATION, 0);
            for (u32 i = 0; i < VertexConstants(); ++i)
                add(STATE_VERTEX_CONST, i);
            for (const auto& [index, slot] : m_lights) {
                add(STATE_LIGHT, index);
                add(STATE_LIGHT_ENABLE, index);
            }
        }
        if (all) {
            for (u32 slot = 0; slot < SAMPLER_SLOTS; ++slot)
                add(STATE_TEXTURE, slot);
            for (u32 slot = 0; slot < TRANSFORMS; ++slot)
                if (slot == D3DTS_VIEW || slot == D3DTS_PROJECTION || slot >= D3DTS_TEXTURE0)
                    add(STATE_TRANSFORM, slot);
            for (u32 plane = 0; plane < std::min<u32>(m_adapter.caps.MaxUserClipPlanes, CLIP_PLANES); ++plane)
                add(STATE_CLIP_PLANE, plane);
            add(STATE_MATERIAL, 0);
            add(STATE_VIEWPORT, 0);
            add(STATE_STREAM, 0);
            add(STATE_INDICES, 0);
        }
        return list;
    }

    // The documented defaults every device starts with and a Reset puts back.
    void ResetStates() {
        const auto f = [](float value) {
            u32 bits;
            std::memcpy(&bits, &value, 4);
            return bits;
        };
        std::fill(std::begin(m_renderStates), std::end(m_renderStates), 0u);
        const std::pair<u32, u32> renderDefaults[] = {
            {D3DRS_ZENABLE, m_parameters.EnableAutoDepthStencil ? D3DZB_TRUE : D3DZB_FALSE},
            {D3DRS_FILLMODE, D3DFILL_SOLID}, {D3DRS_SHADEMODE, D3DSHADE_GOURAUD}, {D3DRS_ZWRITEENABLE, 1},
            {D3DRS_LASTPIXEL, 1}, {D3DRS_SRCBLEND, D3DBLEND_ONE}, {D3DRS_DESTBLEND, D3DBLEND_ZERO},
            {D3DRS_CULLMODE, D3DCULL_CCW}, {D3DRS_ZFUNC, D3DCMP_LESSEQUAL}, {D3DRS_ALPHAFUNC, D3DCMP_ALWAYS},
            {D3DRS_FOGEND, f(1.0f)}, {D3DRS_FOGDENSITY, f(1.0f)}, {D3DRS_STENCILFAIL, D3DSTENCILOP_KEEP},
            {D3DRS_STENCILZFAIL, D3DSTENCILOP_KEEP}, {D3DRS_STENCILPASS, D3DSTENCILOP_KEEP},
            {D3DRS_STENCILFUNC, D3DCMP_ALWAYS}, {D3DRS_STENCILMASK, 0xFFFFFFFF}, {D3DRS_STENCILWRITEMASK, 0xFFFFFFFF},
            {D3DRS_TEXTUREFACTOR, 0xFFFFFFFF}, {D3DRS_CLIPPING, 1}, {D3DRS_LIGHTING, 1}, {D3DRS_COLORVERTEX, 1},
            {D3DRS_LOCALVIEWER, 1}, {D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1},
            {D3DRS_SPECULARMATERIALSOURCE, D3DMCS_COLOR2}, {D3DRS_POINTSIZE, f(1.0f)}, {D3DRS_POINTSIZE_MIN, f(1.0f)},
            {D3DRS_POINTSCALE_A, f(1.0f)}, {D3DRS_MULTISAMPLEANTIALIAS, 1}, {D3DRS_MULTISAMPLEMASK, 0xFFFFFFFF},
            {D3DRS_POINTSIZE_MAX, f(64.0f)}, {D3DRS_COLORWRITEENABLE, 0xF}, {D3DRS_TWEENFACTOR, f(0.0f)},
            {D3DRS_BLENDOP, D3DBLENDOP_ADD}, {D3DRS_POSITIONDEGREE, 3}, {D3DRS_NORMALDEGREE, 1},
            {D3DRS_MINTESSELLATIONLEVEL, f(1.0f)}, {D3DRS_MAXTESSELLATIONLEVEL, f(1.0f)},
            {D3DRS_ADAPTIVETESS_W, f(1.0f)}, {D3DRS_CCW_STENCILFAIL, D3DSTENCILOP_KEEP},
            {D3DRS_CCW_STENCILZFAIL, D3DSTENCILOP_KEEP}, {D3DRS_CCW_STENCILPASS, D3DSTENCILOP_KEEP},
            {D3DRS_CCW_STENCILFUNC, D3DCMP_ALWAYS}, {D3DRS_COLORWRITEENABLE1, 0xF}, {D3DRS_COLORWRITEENABLE2, 0xF},
            {D3DRS_COLORWRITEENABLE3, 0xF}, {D3DRS_BLENDFACTOR, 0xFFFFFFFF}, {D3DRS_SRCBLENDALPHA, D3DBLEND_ONE},
            {D3DRS_DESTBLENDALPHA, D3DBLEND_ZERO}, {D3DRS_BLENDOPALPHA, D3DBLENDOP_ADD}, {D3DRS_DITHERENABLE, 0}};
        for (const auto& [state, value] : renderDefaults)
            m_renderStates[state] = value;
        for (auto& sampler : m_samplerStates) {
            std::fill(std::begin(sampler), std::end(sampler), 0u);
            sampler[D3DSAMP_ADDRESSU] = sampler[D3DSAMP_ADDRESSV] = sampler[D3DSAMP_ADDRESSW] = D3DTADDRESS_WRAP;
            sampler[D3DSAMP_MAGFILTER] = sampler[D3DSAMP_MINFILTER] = D3DTEXF_POINT;
            sampler[D3DSAMP_MAXANISOTROPY] = 1;
        }
        for (u32 stage = 0; stage < D3DTSS_STAGES; ++stage) {
            u32* states = m_stageStates[stage];
            std::fill(states, states + D3DTSS_COUNT, 0u);
            states[D3DTSS_COLOROP]   = stage ? D3DTOP_DISABLE : D3DTOP_MODULATE;
            states[D3DTSS_ALPHAOP]   = stage ? D3DTOP_DISABLE : D3DTOP_SELECTARG1;
            states[D3DTSS_COLORARG1] = states[D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
            states[D3DTSS_COLORARG2] = states[D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
            states[D3DTSS_COLORARG0] = states[D3DTSS_ALPHAARG0] = states[D3DTSS_RESULTARG] = D3DTA_CURRENT;
            states[D3DTSS_TEXCOORDINDEX] = stage;
        }
        for (D3DMATRIX& matrix : m_transforms) {
            matrix = {};
            for (u32 i = 0; i < 4; ++i)
                matrix.m[i][i] = 1.0f;
        }
        m_lights.clear();
        std::fill(&m_clipPlanes[0][0], &m_clipPlanes[0][0] + CLIP_PLANES * 4, 0.0f);
        m_vertexConsts.assign((size_t)VertexConstants() * 4, 0.0f);
        m_pixelConsts.assign((size_t)PixelConstants() * 4, 0.0f);
        m_material     = {};
        m_streamOffset = m_streamStride = 0;
    }

    void DropBindings() {
        Bind(&m_renderTarget, static_cast<CSurface*>(nullptr));
        Bind(&m_depth, static_cast<CSurface*>(nullptr));
        Bind(&m_declaration, static_cast<CDeclaration*>(nullptr));
        Bind(&m_stream, static_cast<CVertexBuffer*>(nullptr));
        Bind(&m_indices, static_cast<CIndexBuffer*>(nullptr));
        for (IDirect3DBaseTexture9*& texture : m_textures)
            Bind(&texture, static_cast<IDirect3DBaseTexture9*>(nullptr));
        Bind(&m_vertexShader, static_cast<CVertexShader*>(nullptr));
        Bind(&m_pixelShader, static_cast<CPixelShader*>(nullptr));
    }

    void FullViewport() {
        m_viewport = {0, 0, m_renderTarget ? m_renderTarget->Desc().Width : 0,
                      m_renderTarget ? m_renderTarget->Desc().Height : 0, 0.0f, 1.0f};
    }

    static std::string Describe(const D3DPRESENT_PARAMETERS& p) {
        char text[256];
        std::snprintf(text, sizeof(text), "%ux%u fmt %u ms %u/%u windowed %u depth %u/%u flags 0x%x refresh %u interval 0x%x",
                      p.BackBufferWidth, p.BackBufferHeight, p.BackBufferFormat, p.MultiSampleType,
                      p.MultiSampleQuality, p.Windowed, p.EnableAutoDepthStencil, p.AutoDepthStencilFormat, p.Flags,
                      p.FullScreen_RefreshRateInHz, p.PresentationInterval);
        return text;
    }

public:
    static std::string DescribeParameters(const D3DPRESENT_PARAMETERS& p) { return Describe(p); }

private:
    D3d9Adapter           m_adapter;
    u32                   m_adapterIndex;
    u32                   m_behavior;
    D3DPRESENT_PARAMETERS m_parameters{};
    CSurface*             m_backBuffer   = nullptr;
    CSurface*             m_autoDepth    = nullptr;
    CSurface*             m_renderTarget = nullptr;
    CSurface*             m_depth        = nullptr;
    CDeclaration*         m_declaration  = nullptr;
    CVertexBuffer*        m_stream       = nullptr;
    CIndexBuffer*         m_indices      = nullptr;
    u32                   m_fvf          = 0;
    D3DVIEWPORT9          m_viewport{};
    D3DGAMMARAMP          m_gamma{};
    u32                   m_renderStates[D3DRS_COUNT]{};
    u32                   m_defaultResources = 0;
    u32                   m_lost             = DEVICE_READY;
    u32                   m_lostPolls        = 0;
    u32                   m_presents         = 0;
    bool                  m_inScene          = false;
    u32                   m_streamOffset     = 0;
    u32                   m_streamStride     = 0;
    u32                   m_samplerStates[SAMPLER_SLOTS][D3DSAMP_COUNT]{};
    u32                   m_stageStates[D3DTSS_STAGES][D3DTSS_COUNT]{};
    IDirect3DBaseTexture9* m_textures[SAMPLER_SLOTS]{};
    D3DMATRIX             m_transforms[TRANSFORMS]{};
    std::map<u32, LightSlot> m_lights;
    float                 m_clipPlanes[CLIP_PLANES][4]{};
    CVertexShader*        m_vertexShader = nullptr;
    CPixelShader*         m_pixelShader  = nullptr;
    std::vector<float>    m_vertexConsts;
    std::vector<float>    m_pixelConsts;
    D3DMATERIAL9          m_material{};
    CStateBlock*          m_recording = nullptr;
};

CStateBlock::CStateBlock(CDevice* device) : m_device(device), m_deviceSerial(DeviceSerial(device)) {
    DeviceResourceMade(device, D3DPOOL_DEFAULT);  // state blocks go before a Reset, as default-pool resources do
}

HRESULT CStateBlock::Capture() {
    Log("StateBlock#%u::Capture()", Serial());
    HRESULT result;
    if (Injected("Capture", &result))
        return result;
    if (!DeviceAlive(m_device, m_deviceSerial))
        return D3DERR_INVALIDCALL;
    for (auto& [key, entry] : m_entries) {
        StateEntry now{entry.kind, entry.a, entry.b};
        m_device->Read(&now);
        Record(now);
    }
    return D3D_OK;
}

HRESULT CStateBlock::Apply() {
    Log("StateBlock#%u::Apply()", Serial());
    HRESULT result;
    if (Injected("Apply", &result))
        return result;
    if (!DeviceAlive(m_device, m_deviceSerial))
        return D3DERR_INVALIDCALL;
    for (const auto& [key, entry] : m_entries)
        m_device->Write(entry);
    return D3D_OK;
}

void DeviceResourceMade(CDevice* device, u32 pool) {
    device->ResourceMade(pool);
}
void DeviceResourceGone(CDevice* device, u32 pool) {
    device->ResourceGone(pool);
}
bool DeviceAlive(CDevice* device, u32 serial) {
    const std::vector<CDevice*>& devices = State().devices;
    return std::find(devices.begin(), devices.end(), device) != devices.end() && device->Serial() == serial;
}
u32 DeviceSerial(CDevice* device) {
    return device->Serial();
}

// ---- Runtime -------------------------------------------------------------------------------------------
class CRuntime final : public TObject<IDirect3D9> {
public:
    u32 GetAdapterCount() override {
        Log("GetAdapterCount()");
        return State().profile ? (u32)State().profile->adapters.size() : 0;
    }
    HRESULT GetAdapterIdentifier(u32 adapter, u32 flags, D3DADAPTER_IDENTIFIER9* identifier) override {
        Log("GetAdapterIdentifier(%u, %u)", adapter, flags);
        HRESULT result;
        if (Injected("GetAdapterIdentifier", &result))
            return result;
        const D3d9Adapter* a = AdapterOf(adapter);
        if (!a || !identifier)
            return D3DERR_INVALIDCALL;
        *identifier = a->identifier;
        return D3D_OK;
    }
    u32 GetAdapterModeCount(u32 adapter, u32 format) override {
        Log("GetAdapterModeCount(%u, %u)", adapter, format);
        const D3d9Adapter* a = AdapterOf(adapter);
        return a && format == D3DFMT_X8R8G8B8 ? (u32)a->modes.size() : 0;
    }
    HRESULT EnumAdapterModes(u32 adapter, u32 format, u32 mode, D3DDISPLAYMODE* out) override {
        Log("EnumAdapterModes(%u, %u, %u)", adapter, format, mode);
        HRESULT result;
        if (Injected("EnumAdapterModes", &result))
            return result;
        const D3d9Adapter* a = AdapterOf(adapter);
        if (!a || !out || format != D3DFMT_X8R8G8B8 || mode >= a->modes.size())
            return D3DERR_INVALIDCALL;
        *out = a->modes[mode];
        return D3D_OK;
    }
    HRESULT GetAdapterDisplayMode(u32 adapter, D3DDISPLAYMODE* mode) override {
        Log("GetAdapterDisplayMode(%u)", adapter);
        HRESULT result;
        if (Injected("GetAdapterDisplayMode", &result))
            return result;
        const D3d9Adapter* a = AdapterOf(adapter);
        if (!a || !mode)
            return D3DERR_INVALIDCALL;
        *mode = a->desktop;
        return D3D_OK;
    }
    HRESULT CheckDeviceMultiSampleType(u32 adapter, u32 deviceType, u32 format, u32 windowed, u32 type,
                                       u32* qualityLevels) override {
        Log("CheckDeviceMultiSampleType(%u, %u, %u, %u, %u)", adapter, deviceType, format, windowed, type);
        HRESULT result;
        if (Injected("CheckDeviceMultiSampleType", &result))
            return result;
        const D3d9Adapter* a = AdapterOf(adapter);
        if (!a || deviceType != D3DDEVTYPE_HAL || type > 16)
            return D3DERR_INVALIDCALL;
        u32 levels = 0;
        if (type == D3DMULTISAMPLE_NONE)
            levels = 1;
        else if (type == D3DMULTISAMPLE_NONMASKABLE)
            levels = a->nonMaskableLevels;
        else
            levels = (a->multisampleMask & (1u << type)) ? 1 : 0;
        if (qualityLevels)
            *qualityLevels = levels;
        return levels ? D3D_OK : D3DERR_NOTAVAILABLE;
    }
    HRESULT GetDeviceCaps(u32 adapter, u32 deviceType, D3DCAPS9* caps) override {
        Log("GetDeviceCaps(%u, %u)", adapter, deviceType);
        HRESULT result;
        if (Injected("GetDeviceCaps", &result))
            return result;
        const D3d9Adapter* a = AdapterOf(adapter);
        if (!a || !caps || deviceType != D3DDEVTYPE_HAL)
            return D3DERR_INVALIDCALL;
        *caps                = a->caps;
        caps->DeviceType     = D3DDEVTYPE_HAL;
        caps->AdapterOrdinal = adapter;
        return D3D_OK;
    }
    HRESULT CreateDevice(u32 adapter, u32 deviceType, void* focusWindow, u32 behavior,
                         D3DPRESENT_PARAMETERS* parameters, IDirect3DDevice9** device) override {
        Log("CreateDevice(%u, %u, %s, 0x%x, %s)", adapter, deviceType, focusWindow ? "window" : "null", behavior,
            parameters ? CDevice::DescribeParameters(*parameters).c_str() : "null");
        HRESULT result;
        if (device)
            *device = nullptr;
        if (Injected("CreateDevice", &result))
            return result;
        const D3d9Adapter* a = AdapterOf(adapter);
        if (!a || !parameters || !device || deviceType != D3DDEVTYPE_HAL)
            return D3DERR_INVALIDCALL;
        const u32 processing =
            behavior & (D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_HARDWARE_VERTEXPROCESSING);
        if (processing != D3DCREATE_SOFTWARE_VERTEXPROCESSING && processing != D3DCREATE_HARDWARE_VERTEXPROCESSING)
            return D3DERR_INVALIDCALL;
        if ((behavior & D3DCREATE_PUREDEVICE) && processing != D3DCREATE_HARDWARE_VERTEXPROCESSING)
            return D3DERR_INVALIDCALL;
        if (processing == D3DCREATE_HARDWARE_VERTEXPROCESSING && !a->hardwareVertexProcessing)
            return D3DERR_NOTAVAILABLE;
        if ((behavior & D3DCREATE_PUREDEVICE) && !a->pureDevice)
            return D3DERR_NOTAVAILABLE;
        if (const HRESULT refused = CDevice::CheckParameters(*a, *parameters); refused != D3D_OK)
            return refused;
        auto* made = new CDevice(*a, adapter, behavior);
        made->Build(*parameters);
        *device = made;
        return D3D_OK;
    }

    HRESULT CheckDeviceFormat(u32 adapter, u32 deviceType, u32 adapterFormat, u32 usage, u32 resourceType,
                              u32 format) override {
        Log("CheckDeviceFormat(%u, %u, %u, 0x%x, %u, 0x%x)", adapter, deviceType, adapterFormat, usage, resourceType,
            format);
        HRESULT result;
        if (Injected("CheckDeviceFormat", &result))
            return result;
        const D3d9Adapter* a = AdapterOf(adapter);
        if (!a || deviceType != D3DDEVTYPE_HAL || !IsDisplayFormat(adapterFormat) ||
            (usage & D3DUSAGE_RENDERTARGET && usage & D3DUSAGE_DEPTHSTENCIL))
            return D3DERR_INVALIDCALL;
        const u32 kind = usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL);
        return CDevice::FormatSupported(*a, kind, resourceType, format) ? D3D_OK : D3DERR_NOTAVAILABLE;
    }
    HRESULT CheckDepthStencilMatch(u32 adapter, u32 deviceType, u32 adapterFormat, u32 renderTargetFormat,
                                   u32 depthStencilFormat) override {
        Log("CheckDepthStencilMatch(%u, %u, %u, 0x%x, 0x%x)", adapter, deviceType, adapterFormat, renderTargetFormat,
            depthStencilFormat);
        HRESULT result;
        if (Injected("CheckDepthStencilMatch", &result))
            return result;
        const D3d9Adapter* a = AdapterOf(adapter);
        if (!a || deviceType != D3DDEVTYPE_HAL || !IsDisplayFormat(adapterFormat))
            return D3DERR_INVALIDCALL;
        const bool target = std::find(a->renderTargetFormats.begin(), a->renderTargetFormats.end(),
                                      renderTargetFormat) != a->renderTargetFormats.end() ||
                            IsDisplayFormat(renderTargetFormat);
        const bool depth = CDevice::FormatSupported(*a, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, depthStencilFormat) ||
                           (depthStencilFormat == D3DFMT_INTZ && a->depthTextures);
        if (!target || !depth)
            return D3DERR_NOTAVAILABLE;
        // Some adapters pair a depth buffer only with a colour buffer of its own width.
        if (!a->mixedDepthWidths &&
            (BytesPerPixel(renderTargetFormat) == 2) != (BytesPerPixel(depthStencilFormat) == 2))
            return D3DERR_NOTAVAILABLE;
        return D3D_OK;
    }

private:
    static const D3d9Adapter* AdapterOf(u32 adapter) {
        const D3d9Profile* profile = State().profile.get();
        return profile && adapter < profile->adapters.size() ? &profile->adapters[adapter] : nullptr;
    }
};

// ---- DXGI and DirectDraw -------------------------------------------------------------------------------
class CDxgiAdapter final : public TObject<IDXGIAdapter> {
public:
    explicit CDxgiAdapter(const D3d9Adapter& adapter) : m_adapter(adapter) {}
    HRESULT GetDesc(DXGI_ADAPTER_DESC* desc) override {
        Log("IDXGIAdapter::GetDesc()");
        HRESULT result;
        if (Injected("IDXGIAdapter::GetDesc", &result))
            return result;
        if (!desc)
            return E_FAIL;
        *desc = {};
        std::memcpy(desc->Description, m_adapter.dxgiDescription, sizeof(desc->Description));
        desc->VendorId             = m_adapter.identifier.VendorId;
        desc->DeviceId             = m_adapter.identifier.DeviceId;
        desc->DedicatedVideoMemory = m_adapter.dxgiDedicated;
        desc->SharedSystemMemory   = m_adapter.dxgiShared;
        return D3D_OK;
    }

private:
    D3d9Adapter m_adapter;
};

class CDxgiFactory final : public TObject<IDXGIFactory> {
public:
    HRESULT EnumAdapters(u32 index, IDXGIAdapter** adapter) override {
        Log("IDXGIFactory::EnumAdapters(%u)", index);
        HRESULT result;
        if (Injected("IDXGIFactory::EnumAdapters", &result))
            return result;
        const D3d9Profile* profile = State().profile.get();
        if (!adapter)
            return E_FAIL;
        *adapter = nullptr;
        if (!profile || index >= profile->adapters.size() || !profile->adapters[index].hasDxgi)
            return DXGI_ERROR_NOT_FOUND;
        *adapter = new CDxgiAdapter(profile->adapters[index]);
        return D3D_OK;
    }
};

class CDirectDraw7 final : public TObject<IDirectDraw7> {
public:
    HRESULT GetAvailableVidMem(DDSCAPS2* caps, u32* total, u32* free) override {
        Log("IDirectDraw7::GetAvailableVidMem(0x%x)", caps ? caps->dwCaps : 0u);
        HRESULT result;
        if (Injected("IDirectDraw7::GetAvailableVidMem", &result))
            return result;
        const D3d9Profile* profile = State().profile.get();
        const u32          memory  = profile && !profile->adapters.empty() ? profile->adapters[0].ddrawTotal : 0;
        if (total)
            *total = memory;
        if (free)
            *free = memory;
        return D3D_OK;
    }
};

class CDirectDraw final : public TObject<IDirectDraw> {
public:
    HRESULT QueryInterface(const GUID& iid, void** object) override {
        Log("IDirectDraw::QueryInterface()");
        if (!object)
            return E_FAIL;
        *object = nullptr;
        if (std::memcmp(&iid, &IID_IDirectDraw7, sizeof(GUID)))
            return E_NOINTERFACE;
        *object = static_cast<IDirectDraw7*>(new CDirectDraw7());
        return D3D_OK;
    }
};

}  // namespace d3d9_layer

// ---- Entry points --------------------------------------------------------------------------------------
IDirect3D9* Direct3DCreate9(u32 sdkVersion) {
    d3d9_layer::Log("Direct3DCreate9(%u)", sdkVersion);
    if (!d3d9_layer::State().profile || sdkVersion != D3D_SDK_VERSION)
        return nullptr;
    return new d3d9_layer::CRuntime();
}

HRESULT CreateDXGIFactory(const GUID& iid, void** factory) {
    d3d9_layer::Log("CreateDXGIFactory()");
    if (!factory)
        return E_FAIL;
    *factory = nullptr;
    const D3d9Profile* profile = d3d9_layer::State().profile.get();
    if (!profile || !profile->dxgi)
        return E_FAIL;
    if (std::memcmp(&iid, &IID_IDXGIFactory, sizeof(GUID)))
        return E_NOINTERFACE;
    HRESULT result;
    if (d3d9_layer::Injected("CreateDXGIFactory", &result))
        return result;
    *factory = static_cast<IDXGIFactory*>(new d3d9_layer::CDxgiFactory());
    return D3D_OK;
}

HRESULT DirectDrawCreate(const GUID*, IDirectDraw** object, void*) {
    d3d9_layer::Log("DirectDrawCreate()");
    if (!object)
        return E_FAIL;
    *object = nullptr;
    const D3d9Profile* profile = d3d9_layer::State().profile.get();
    if (!profile || !profile->ddraw)
        return DDERR_GENERIC;
    *object = new d3d9_layer::CDirectDraw();
    return D3D_OK;
}

// ---- Test controls -------------------------------------------------------------------------------------
D3d9Adapter D3d9DefaultAdapter(u32 vendorId, u32 deviceId, u64 driverVersion) {
    D3d9Adapter a;
    a.caps.DeviceType              = D3DDEVTYPE_HAL;
    a.caps.Caps2                   = D3DCAPS2_FULLSCREENGAMMA;
    a.caps.DevCaps                 = D3DDEVCAPS_HWTRANSFORMANDLIGHT | D3DDEVCAPS_HWRASTERIZATION;
    a.caps.TextureCaps             = D3DPTEXTURECAPS_POW2 | D3DPTEXTURECAPS_NONPOW2CONDITIONAL;
    a.caps.TextureFilterCaps       = D3DPTFILTERCAPS_MINFANISOTROPIC | D3DPTFILTERCAPS_MIPFPOINT | D3DPTFILTERCAPS_MIPFLINEAR;
    a.caps.CubeTextureFilterCaps   = D3DPTFILTERCAPS_MIPFPOINT | D3DPTFILTERCAPS_MIPFLINEAR;
    a.caps.MaxAnisotropy           = 16;
    a.caps.MaxUserClipPlanes       = 6;
    a.caps.MaxTextureBlendStages   = 8;
    a.caps.MaxSimultaneousTextures = 8;
    a.caps.VertexShaderVersion     = D3DVS_VERSION(3, 0);
    a.caps.MaxVertexShaderConst    = 256;
    a.caps.PixelShaderVersion      = D3DPS_VERSION(3, 0);
    a.caps.TextureCaps            |= D3DPTEXTURECAPS_CUBEMAP | D3DPTEXTURECAPS_MIPMAP | D3DPTEXTURECAPS_MIPCUBEMAP;
    a.caps.MaxTextureWidth         = 4096;
    a.caps.MaxTextureHeight        = 4096;
    a.caps.MaxActiveLights         = 8;
    a.caps.MaxPrimitiveCount       = 0xFFFFF;
    a.caps.MaxVertexIndex          = 0xFFFFFF;
    a.caps.MaxStreamStride         = 255;
    a.textureFormats      = {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_A4R4G4B4, D3DFMT_A1R5G5B5, D3DFMT_R5G6B5,
                             D3DFMT_X1R5G5B5, D3DFMT_R32F,     D3DFMT_A8L8,     D3DFMT_A4L4,     D3DFMT_L8,
                             D3DFMT_A8,       D3DFMT_V8U8,     D3DFMT_DXT1,     D3DFMT_DXT2,     D3DFMT_DXT3,
                             D3DFMT_DXT4,     D3DFMT_DXT5};
    a.renderTargetFormats = {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_A4R4G4B4, D3DFMT_A1R5G5B5,
                             D3DFMT_R5G6B5,   D3DFMT_X1R5G5B5, D3DFMT_R32F};
    a.identifier.VendorId          = vendorId;
    a.identifier.DeviceId          = deviceId;
    a.identifier.DriverVersion     = driverVersion;
    std::snprintf(a.identifier.Description, sizeof(a.identifier.Description), "Test adapter %04x:%04x", vendorId,
                  deviceId);
    std::snprintf(a.identifier.Driver, sizeof(a.identifier.Driver), "testdrv");
    const char16_t description[] = u"Test adapter over DXGI";
    std::copy(std::begin(description), std::end(description), a.dxgiDescription);
    a.modes           = {{640, 480, 60, D3DFMT_X8R8G8B8}, {800, 600, 60, D3DFMT_X8R8G8B8}, {1024, 768, 60, D3DFMT_X8R8G8B8}};
    a.multisampleMask = (1u << 2) | (1u << 4) | (1u << 8);
    a.nonMaskableLevels = 4;
    a.dxgiDedicated   = 256ull << 20;
    a.ddrawTotal      = 128u << 20;
    return a;
}

void D3d9LayerInstallForTest(const D3d9Profile* profile) {
    d3d9_layer::LayerState& state = d3d9_layer::State();
    state.profile = profile ? std::make_unique<D3d9Profile>(*profile) : nullptr;
    state.log.clear();
    state.injections.clear();
    state.logging    = true;
    state.drawCalls  = 0;
    state.primitives = 0;
    state.shaderRefusal.clear();
    state.capture = false;
    state.captured.clear();
}

void D3d9LayerCaptureDrawsForTest(bool capture) {
    d3d9_layer::State().capture = capture;
    if (!capture)
        d3d9_layer::State().captured.clear();
}

const std::vector<D3d9CapturedDraw>& D3d9LayerCapturedDrawsForTest() {
    return d3d9_layer::State().captured;
}

const std::vector<std::string>& D3d9LayerLogForTest() {
    return d3d9_layer::State().log;
}

void D3d9LayerSetLoggingForTest(bool logging) {
    d3d9_layer::State().logging = logging;
}

void D3d9LayerClearLogForTest() {
    d3d9_layer::State().log.clear();
}

void D3d9LayerInjectForTest(const char* name, u32 nth, HRESULT result) {
    d3d9_layer::State().injections.push_back({name, nth ? nth : 1, result});
}

void D3d9LayerLoseDeviceForTest() {
    if (d3d9_layer::CDevice* device = d3d9_layer::State().device)
        device->Lose();
}

u32 D3d9LayerLiveObjectsForTest() {
    return d3d9_layer::State().liveObjects;
}

bool D3d9LayerBackBufferForTest(std::vector<u8>* bytes, u32* width, u32* height, u32* format, u32* pitch) {
    d3d9_layer::CDevice* device = d3d9_layer::State().device;
    if (!device || !device->BackBuffer())
        return false;
    d3d9_layer::CSurface* back = device->BackBuffer();
    *width  = back->Desc().Width;
    *height = back->Desc().Height;
    *format = back->Desc().Format;
    *pitch  = back->Pitch();
    bytes->assign(back->Bytes(), back->Bytes() + (size_t)back->Pitch() * back->Desc().Height);
    return true;
}

const D3DPRESENT_PARAMETERS& D3d9LayerParametersForTest() {
    return d3d9_layer::State().parameters;
}

void D3d9LayerDrawnForTest(u64* drawCalls, u64* primitives) {
    *drawCalls  = d3d9_layer::State().drawCalls;
    *primitives = d3d9_layer::State().primitives;
}

const std::string& D3d9LayerShaderRefusalForTest() {
    return d3d9_layer::State().shaderRefusal;
}
