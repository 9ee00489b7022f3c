#include "Engine/Model/MdlBloatCodec.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Log.h"

#include <cmath>
#include <cstring>

u32 ExpandUnsignedDeltaDeltaVLEToDword(u8** out, const u8** in, const u8* end, u32 count) {
    const u8* at   = *in;
    u32       last = 0, prev = 0;
    for (u32 i = 0; i < count; ++i) {
        if (at >= end)
            return 0;
        u32 b = *at++;
        u32 v = b & 0x3F;
        const bool plus = b & 0x40;
        static constexpr u32 SHIFT[4] = {6, 13, 20, 27};
        for (u32 extra = 0; b & 0x80; ++extra) {
            if (at >= end) {
                LogMsg(LOG_ERROR, "ExpandUnsignedDeltaDeltaVLEToDword() parse error lvl(%d)", (int)extra);
                return 0;
            }
            b = *at++;
            if (extra == 3) {
                if (b > 31) {
                    LogMsg(LOG_ERROR, "ExpandUnsignedDeltaDeltaVLEToDword() parse error lvl(%d)", 4);
                    return 0;
                }
                v += b << SHIFT[extra];
                break;
            }
            v += (b & 0x7F) << SHIFT[extra];
        }
        const u32 d = plus ? 2 * last - prev + v : 2 * last - prev - v;
        if (d < last) {
            LogMsg(LOG_ERROR, "ExpandUnsignedDeltaDeltaVLEToDword() decomp error %u %u %u %u", d, last, prev, v);
            LogMsg(LOG_ERROR, "ExpandUnsignedDeltaDeltaVLEToDword() parse error lvl(%d)", 5);
            return 0;
        }
        std::memcpy(*out, &d, 4);
        *out += 4;
        prev = last;
        last = d;
    }
    *in = at;
    return 1;
}

u32 ExpandSignedDeltaVLEToWord(const u8** in, const u8* end, u16* out, u16 previous) {
    const u8* at = *in;
    if (at >= end) {
        LogMsg(LOG_ERROR, "ExpandSignedDeltaVLEToWord() parse error lvl(%d)", 0);
        return 0;
    }
    u32        b     = *at++;
    u32        v     = b & 0x3F;
    const bool minus = b & 0x40;
    if (b & 0x80) {
        if (at >= end) {
            LogMsg(LOG_ERROR, "ExpandSignedDeltaVLEToWord() parse error lvl(%d)", 1);
            return 0;
        }
        b = *at++;
        v += (b & 0x7F) << 6;
        if (b & 0x80) {
            if (at >= end) {
                LogMsg(LOG_ERROR, "ExpandSignedDeltaVLEToWord() parse error lvl(%d)", 2);
                return 0;
            }
            b = *at++;
            if (b > 7) {
                LogMsg(LOG_ERROR, "ExpandSignedDeltaVLEToWord() parse error lvl(%d)", 3);
                return 0;
            }
            v += b << 13;
        }
    }
    *out = (u16)(minus ? previous - v : previous + v);
    *in  = at;
    return 1;
}

void MdlRotationFromAngles(u16 ax, u16 ay, u16 az, float q[4]) {
    const float tx = ax * 0.000095875264f - 3.1415927f;
    const float ty = ay * 0.000095875264f - 3.1415927f;
    const float tz = az * 0.000095875264f - 3.1415927f;
    const float cx = std::cos(tx), sx = std::sin(tx), cy = std::cos(ty), sy = std::sin(ty);
    const float cz = std::cos(tz), sz = std::sin(tz);
    // M = Rx · Ry · Rz
    const float rx[3][3] = {{1, 0, 0}, {0, cx, sx}, {0, -sx, cx}};
    const float ry[3][3] = {{cy, 0, -sy}, {0, 1, 0}, {sy, 0, cy}};
    const float rz[3][3] = {{cz, sz, 0}, {-sz, cz, 0}, {0, 0, 1}};
    float       xy[3][3] = {}, m[3][3] = {};
    for (u32 r = 0; r < 3; ++r)
        for (u32 c = 0; c < 3; ++c)
            for (u32 k = 0; k < 3; ++k)
                xy[r][c] += rx[r][k] * ry[k][c];
    for (u32 r = 0; r < 3; ++r)
        for (u32 c = 0; c < 3; ++c)
            for (u32 k = 0; k < 3; ++k)
                m[r][c] += xy[r][k] * rz[k][c];
    float&      x = q[0];
    float&      y = q[1];
    float&      z = q[2];
    float&      w = q[3];
    const float t = m[0][0] + m[1][1] + m[2][2];
    if (t > 0) {
        const float r = std::sqrt(t + 1), k = 0.5f / r;
        w = r / 2;
        x = k * (m[1][2] - m[2][1]);
        y = k * (m[2][0] - m[0][2]);
        z = k * (m[0][1] - m[1][0]);
    } else if (m[0][0] > m[1][1] && m[0][0] > m[2][2]) {
        const float r = std::sqrt(1 + m[0][0] - m[1][1] - m[2][2]), k = r ? 0.5f / r : 0.0f;
        x = r / 2;
        w = k * (m[1][2] - m[2][1]);
        y = k * (m[0][1] + m[1][0]);
        z = k * (m[2][0] + m[0][2]);
    } else if (m[1][1] > m[2][2]) {
        const float r = std::sqrt(1 + m[1][1] - m[0][0] - m[2][2]), k = r ? 0.5f / r : 0.0f;
        y = r / 2;
        w = k * (m[2][0] - m[0][2]);
        x = k * (m[0][1] + m[1][0]);
        z = k * (m[1][2] + m[2][1]);
    } else {
        const float r = std::sqrt(1 + m[2][2] - m[0][0] - m[1][1]), k = r ? 0.5f / r : 0.0f;
        z = r / 2;
        w = k * (m[0][1] - m[1][0]);
        x = k * (m[2][0] + m[0][2]);
        y = k * (m[1][2] + m[2][1]);
    }
    const float magSq = x * x + y * y + z * z + w * w;
    ASSERT(std::fabs(1.0f - magSq) <= 0.1f);  // M is a rotation whatever the angles
}
