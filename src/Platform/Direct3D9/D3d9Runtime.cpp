// The in-memory Direct3D 9 runtime behind the layer's interfaces: the runtime object over the
// installed profile's adapters, the device with its back buffer, depth buffer and state, surfaces
// and buffers holding real bytes, vertex declarations, and the DXGI and DirectDraw objects of the
// video-memory queries. Every call goes through one log and one injection point.
#include "Platform/Direct3D9/D3d9.h"
#include "Platform/Direct3D9/Direct3D9Test.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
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

u32 BytesPerPixel(u32 format) {
    switch (format) {
        case D3DFMT_R8G8B8: return 3;
        case D3DFMT_A8R8G8B8:
        case D3DFMT_X8R8G8B8:
        case D3DFMT_D24S8: return 4;
        case D3DFMT_R5G6B5:
        case D3DFMT_X1R5G5B5:
        case D3DFMT_A1R5G5B5:
        case D3DFMT_A4R4G4B4:
        case D3DFMT_X4R4G4B4:
        case D3DFMT_D16: return 2;
        case D3DFMT_A8: return 1;
        default: return 0;
    }
}

bool IsDepthFormat(u32 format) {
    return format == D3DFMT_D16 || format == D3DFMT_D24S8;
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

// A resource of a device: it keeps the device alive and counts among its default-pool resources.
class CDevice;
void DeviceResourceMade(CDevice* device, u32 pool);
void DeviceResourceGone(CDevice* device, u32 pool);
bool DeviceAlive(CDevice* device, u32 serial);  // the same device, not a later one at its address
u32  DeviceSerial(CDevice* device);

class CSurface final : public TObject<IDirect3DSurface9> {
public:
    CSurface(CDevice* device, const D3DSURFACE_DESC& desc, bool lockable, bool owned)
        : m_device(device), m_deviceSerial(DeviceSerial(device)), m_desc(desc), m_lockable(lockable), m_owned(owned) {
        m_pitch = desc.Width * BytesPerPixel(desc.Format);
        m_bytes.assign((size_t)m_pitch * desc.Height, 0);
        if (!m_owned)
            DeviceResourceMade(m_device, desc.Pool);
    }
    // A resource does not keep its device: one that outlives it is only freed.
    ~CSurface() override {
        if (!m_owned && DeviceAlive(m_device, m_deviceSerial))
            DeviceResourceGone(m_device, m_desc.Pool);
    }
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
        m_locked      = true;
        locked->Pitch = (i32)m_pitch;
        locked->pBits = m_bytes.data() + (size_t)y * m_pitch + (size_t)x * BytesPerPixel(m_desc.Format);
        return D3D_OK;
    }
    HRESULT UnlockRect() override {
        Log("Surface#%u::UnlockRect()", Serial());
        HRESULT injected;
        if (Injected("UnlockRect", &injected))
            return injected;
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
    bool            m_owned;  // the device's back buffer or automatic depth buffer
    bool            m_locked = false;
};

template <class Interface>
class TBuffer final : public TObject<Interface> {
public:
    TBuffer(CDevice* device, const char* kind, u32 bytes, u32 usage, u32 pool)
        : m_device(device), m_deviceSerial(DeviceSerial(device)), m_kind(kind), m_usage(usage), m_pool(pool),
          m_bytes(bytes, 0) {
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
    u32 Size() const { return (u32)m_bytes.size(); }

private:
    CDevice*        m_device;
    u32             m_deviceSerial;
    const char*     m_kind;
    u32             m_usage;
    u32             m_pool;
    std::vector<u8> m_bytes;
    u32             m_locks = 0;
};
using CVertexBuffer = TBuffer<IDirect3DVertexBuffer9>;
using CIndexBuffer  = TBuffer<IDirect3DIndexBuffer9>;

class CDeclaration final : public TObject<IDirect3DVertexDeclaration9> {
public:
    explicit CDeclaration(std::vector<D3DVERTEXELEMENT9> elements) : m_elements(std::move(elements)) {}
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

// ---- Device --------------------------------------------------------------------------------------------
constexpr u32 DEVICE_READY    = 0;
constexpr u32 DEVICE_LOST     = 1;
constexpr u32 DEVICE_NOTRESET = 2;

class CDevice final : public TObject<IDirect3DDevice9> {
public:
    CDevice(const D3d9Adapter& adapter, u32 behavior) : m_adapter(adapter), m_behavior(behavior) {
        for (u32 i = 0; i < 256; ++i)
            m_gamma.red[i] = m_gamma.green[i] = m_gamma.blue[i] = (u16)(i * 257);
        State().device = this;
        State().devices.push_back(this);
    }
    ~CDevice() override {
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
        const D3DSURFACE_DESC color = {parameters.BackBufferFormat, 0, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT,
                                       parameters.MultiSampleType, parameters.MultiSampleQuality,
                                       parameters.BackBufferWidth, parameters.BackBufferHeight};
        m_backBuffer = new CSurface(this, color, (parameters.Flags & D3DPRESENTFLAG_LOCKABLE_BACKBUFFER) != 0, true);
        if (parameters.EnableAutoDepthStencil) {
            const D3DSURFACE_DESC depth = {parameters.AutoDepthStencilFormat, 0, D3DUSAGE_DEPTHSTENCIL,
                                           D3DPOOL_DEFAULT, parameters.MultiSampleType,
                                           parameters.MultiSampleQuality, parameters.BackBufferWidth,
                                           parameters.BackBufferHeight};
            m_autoDepth = new CSurface(this, depth, false, true);
        }
        Bind(&m_renderTarget, m_backBuffer);
        Bind(&m_depth, m_autoDepth);
        FullViewport();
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
        *buffer = new CVertexBuffer(this, "VertexBuffer", bytes, usage, pool);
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
        *buffer = new CIndexBuffer(this, "IndexBuffer", bytes, usage, pool);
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
        const D3DSURFACE_DESC desc = {format, 0, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT, multiSample, quality,
                                      width, height};
        *surface = new CSurface(this, desc, lockable != 0, false);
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
        const D3DSURFACE_DESC desc = {format, 0, D3DUSAGE_DEPTHSTENCIL, D3DPOOL_DEFAULT, multiSample, quality,
                                      width, height};
        *surface = new CSurface(this, desc, false, false);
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
        if (!source || !dest || source == dest || source->Desc().Pool != D3DPOOL_DEFAULT ||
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
        const D3DSURFACE_DESC desc = {format, 0, 0, pool, D3DMULTISAMPLE_NONE, 0, width, height};
        *surface = new CSurface(this, desc, true, false);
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
        if ((flags & D3DCLEAR_STENCIL) && m_depth->Desc().Format != D3DFMT_D24S8)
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
        m_viewport = *viewport;
        return D3D_OK;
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
        return material ? D3D_OK : D3DERR_INVALIDCALL;
    }
    HRESULT SetRenderState(u32 state, u32 value) override {
        Log("SetRenderState(%u, 0x%x)", state, value);
        HRESULT result;
        if (Inject("SetRenderState", &result))
            return result;
        if (state >= D3DRS_COUNT)
            return D3DERR_INVALIDCALL;
        m_renderStates[state] = value;
        return D3D_OK;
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
        Log("SetVertexDeclaration(#%u)", declaration ? static_cast<CDeclaration*>(declaration)->Serial() : 0u);
        HRESULT result;
        if (Inject("SetVertexDeclaration", &result))
            return result;
        Bind(&m_declaration, static_cast<CDeclaration*>(declaration));
        m_fvf = 0;
        return D3D_OK;
    }
    HRESULT SetFVF(u32 fvf) override {
        Log("SetFVF(0x%x)", fvf);
        HRESULT result;
        if (Inject("SetFVF", &result))
            return result;
        Bind(&m_declaration, static_cast<CDeclaration*>(nullptr));
        m_fvf = fvf;
        return D3D_OK;
    }
    HRESULT SetStreamSource(u32 stream, IDirect3DVertexBuffer9* buffer, u32 offset, u32 stride) override {
        Log("SetStreamSource(%u, #%u, %u, %u)", stream, buffer ? static_cast<CVertexBuffer*>(buffer)->Serial() : 0u,
            offset, stride);
        HRESULT result;
        if (Inject("SetStreamSource", &result))
            return result;
        if (stream)
            return D3DERR_INVALIDCALL;
        Bind(&m_stream, static_cast<CVertexBuffer*>(buffer));
        return D3D_OK;
    }
    HRESULT SetIndices(IDirect3DIndexBuffer9* buffer) override {
        Log("SetIndices(#%u)", buffer ? static_cast<CIndexBuffer*>(buffer)->Serial() : 0u);
        HRESULT result;
        if (Inject("SetIndices", &result))
            return result;
        Bind(&m_indices, static_cast<CIndexBuffer*>(buffer));
        return D3D_OK;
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

    void DropBindings() {
        Bind(&m_renderTarget, static_cast<CSurface*>(nullptr));
        Bind(&m_depth, static_cast<CSurface*>(nullptr));
        Bind(&m_declaration, static_cast<CDeclaration*>(nullptr));
        Bind(&m_stream, static_cast<CVertexBuffer*>(nullptr));
        Bind(&m_indices, static_cast<CIndexBuffer*>(nullptr));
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
};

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
        auto* made = new CDevice(*a, behavior);
        made->Build(*parameters);
        *device = made;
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
    state.logging = true;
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
