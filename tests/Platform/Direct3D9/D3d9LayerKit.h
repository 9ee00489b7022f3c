// The Direct3D 9 layer's tests: a profile of one adapter installed, the runtime and a windowed
// device made on it, and every object of the runtime gone at the end of each test.
#pragma once

#include "Platform/Direct3D9/Direct3D9Test.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

class D3d9LayerTest : public testing::Test {
protected:
    void SetUp() override { Install(D3d9DefaultAdapter()); }
    void TearDown() override {
        Close();
        EXPECT_EQ(D3d9LayerLiveObjectsForTest(), 0u) << "an object of the runtime outlived its references";
        D3d9LayerInstallForTest(nullptr);
    }

    // Installs a profile of the adapter and makes a 64 x 32 windowed device with a D24S8 depth buffer.
    void Install(const D3d9Adapter& adapter, u32 behavior = D3DCREATE_HARDWARE_VERTEXPROCESSING) {
        Close();
        D3d9Profile profile;
        profile.adapters = {adapter};
        D3d9LayerInstallForTest(&profile);
        m_d3d = Direct3DCreate9(D3D_SDK_VERSION);
        ASSERT_NE(m_d3d, nullptr);
        D3DPRESENT_PARAMETERS parameters = Parameters();
        ASSERT_EQ(m_d3d->CreateDevice(0, D3DDEVTYPE_HAL, &m_window, behavior, &parameters, &m_device), D3D_OK);
    }
    D3DPRESENT_PARAMETERS Parameters() {
        D3DPRESENT_PARAMETERS p{};
        p.BackBufferWidth        = 64;
        p.BackBufferHeight       = 32;
        p.BackBufferFormat       = D3DFMT_X8R8G8B8;
        p.BackBufferCount        = 1;
        p.SwapEffect             = D3DSWAPEFFECT_DISCARD;
        p.hDeviceWindow          = &m_window;
        p.Windowed               = 1;
        p.EnableAutoDepthStencil = 1;
        p.AutoDepthStencilFormat = D3DFMT_D24S8;
        return p;
    }
    void Close() {
        if (m_device)
            m_device->Release();
        if (m_d3d)
            m_d3d->Release();
        m_device = nullptr;
        m_d3d    = nullptr;
    }
    // Whether the log has a line equal to `line` since the last clear.
    static bool Logged(const char* line) {
        for (const std::string& entry : D3d9LayerLogForTest())
            if (entry == line)
                return true;
        return false;
    }

    int               m_window = 0;  // stands for the device window
    IDirect3D9*       m_d3d    = nullptr;
    IDirect3DDevice9* m_device = nullptr;
};
