// The lights and light zones a graphics core test makes: kept, closed one by one or all at the
// end of the test, with the check that none is left alive.
#pragma once

#include "Engine/Gr/GrLight.h"

#include <gtest/gtest.h>

#include <vector>

class GrLightKeeper {
protected:
    // A light of the type, in the zone or (null) in none; kept until closed.
    HGrLight KeepLight(u32 type, HGrLightZone zone, const u8 rgb[3], float intensity) {
        m_lights.push_back(zone ? GrLightCreateInZone(zone, type, rgb, intensity) : GrLightCreate(type, rgb, intensity));
        return m_lights.back();
    }
    // A zone with the GR_LIGHT_ZONE_* flags; kept until closed.
    HGrLightZone Zone(u32 flags = GR_LIGHT_ZONE_EXCLUSIVE) {
        m_zones.push_back(GrLightZoneCreate(flags));
        return m_zones.back();
    }
    void CloseLight(HGrLight light) {
        std::erase(m_lights, light);
        HandleClose(light);
    }
    void CloseZone(HGrLightZone zone) {
        std::erase(m_zones, zone);
        HandleClose(zone);
    }
    // At the end of the test, after whatever else held a zone or light.
    void CloseLightsAndZones() {
        for (HGrLight light : m_lights)
            HandleClose(light);
        for (HGrLightZone zone : m_zones)
            HandleClose(zone);
        m_lights.clear();
        m_zones.clear();
        EXPECT_EQ(GrLightGetLiveCount(), 0u);
        EXPECT_EQ(GrLightZoneGetLiveCount(), 0u);
    }

    std::vector<HGrLight>     m_lights;
    std::vector<HGrLightZone> m_zones;
};
