/*
 * Checks the decoders of packed model numbers and the angle-to-quaternion conversion. The two
 * byte-stream decoders run over tables of hand-made inputs, comparing values, bytes consumed and
 * the level named in the log on failure. The rotation is compared with one that Eigen builds from
 * three axis matrices.
 */
#include "Engine/Model/MdlBloatCodec.h"

#include "Support/MapFiles.h"  // MapLogCapture

#include <Eigen/Geometry>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace {

struct DecodeResult {
    // On failure, values still holds what was written before the decoder stopped.
    bool             ok;
    std::vector<u32> values;
    size_t           used;
};

// The decoder moves both cursors itself, so the distance each has moved gives the bytes used and
// the values written.
DecodeResult DecodeUnsigned(const std::vector<u8>& bytes, u32 count) {
    std::vector<u8> in(bytes);  // exact size: the sanitizer sees a read past it
    std::vector<u8> out(4 * count + 4, 0xEE);
    u8*             o  = out.data();
    const u8*       at = in.data();
    DecodeResult    r;
    r.ok   = ExpandUnsignedDeltaDeltaVLEToDword(&o, &at, in.data() + in.size(), count) != 0;
    r.used = (size_t)(at - in.data());
    for (u8* p = out.data(); p < o; p += 4) {
        u32 v;
        std::memcpy(&v, p, 4);
        r.values.push_back(v);
    }
    return r;
}

}  // namespace

// The low six bits are the magnitude, 0x40 means plus, and 0x80 says another byte follows with
// seven more bits. Each number changes the running step, not the value: 0x45, 0x41, 0x00, 0x01 are
// +5, +1, 0, -1, so the steps 5, 6, 6, 5 give 5, 11, 17, 22. A fifth byte has room for five bits,
// so 0x1F passes and 0x20 fails.
TEST(MdlBloatCodec, UnsignedDeltaDeltaValuesAndFailureLevels) {
    const struct {
        std::vector<u8>  bytes;
        u32              count;
        bool             ok;
        std::vector<u32> values;
        // Input that ends between two values fails without a message; one that ends inside a value
        // logs a level.
        const char*      message;  // "" none
    } rows[] = {
        {{0x45, 0x41, 0x00, 0x01}, 4, true, {5, 11, 17, 22}, ""},
        {{0x45, 0x41, 0x0A}, 3, false, {5, 11}, "lvl(5)"},
        {{0x01}, 1, true, {4294967295u}, ""},
        {{0x80 | 0x40 | 1, 0x02}, 1, true, {1 + (2 << 6)}, ""},
        {{0xC0, 0x81, 0x81, 0x81, 0x1F}, 1, true, {(1u << 6) + (1u << 13) + (1u << 20) + (31u << 27)}, ""},
        {{0xC0}, 1, false, {}, "lvl(0)"},
        {{0xC0, 0x80}, 1, false, {}, "lvl(1)"},
        {{0xC0, 0x80, 0x80}, 1, false, {}, "lvl(2)"},
        {{0xC0, 0x80, 0x80, 0x80}, 1, false, {}, "lvl(3)"},
        {{0xC0, 0x80, 0x80, 0x80, 0x20}, 1, false, {}, "lvl(4)"},
        {{}, 1, false, {}, ""},
        {{0x45}, 2, false, {5}, ""},
    };
    for (const auto& row : rows) {
        MapLogCapture      log;
        const DecodeResult r = DecodeUnsigned(row.bytes, row.count);
        EXPECT_EQ(r.ok, row.ok) << row.bytes.size();
        EXPECT_EQ(r.values, row.values);
        if (*row.message) {
            EXPECT_TRUE(log.Has(row.message)) << row.message;
        } else {
            EXPECT_TRUE(log.Take().empty());
        }
        if (r.ok) {
            EXPECT_EQ(r.used, row.bytes.size());
        }
    }
    MapLogCapture log;
    DecodeUnsigned({0x45, 0x41, 0x0A}, 3);
    // After 5 and 11 the step is 6; 0x0A takes off 10, leaving 11 - 4 = 7, which is below 11 and
    // refused.
    EXPECT_TRUE(log.Has("decomp error 7 11 5 10"));
}

// Here 0x40 means minus, the reverse of the unsigned format: 0xC1, 0x01 is -(1 + (1 << 6)) = -65,
// and 100 becomes 35. Results wrap at 16 bits, so 3 - 5 is 65534. A third byte holds three bits,
// hence 0x07 passes and 0x08 fails. Empty input does log, as lvl(0).
TEST(MdlBloatCodec, SignedDeltaValuesAndFailureLevels) {
    const struct {
        std::vector<u8> bytes;
        u16             previous;
        bool            ok;
        u16             value;
        const char*     message;
    } rows[] = {
        {{0xC1, 0x01}, 100, true, 35, ""},
        {{0x05}, 100, true, 105, ""},
        {{0x45}, 3, true, 65534, ""},
        {{0x80, 0x80, 0x07}, 0, true, 7 << 13, ""},
        {{0x80, 0xFF, 0x07}, 65535, true, (u16)(65535 + (0x7F << 6) + (7 << 13)), ""},
        {{}, 0, false, 0, "lvl(0)"},
        {{0x80}, 0, false, 0, "lvl(1)"},
        {{0x80, 0x80}, 0, false, 0, "lvl(2)"},
        {{0x80, 0x80, 0x08}, 0, false, 0, "lvl(3)"},
    };
    for (const auto& row : rows) {
        MapLogCapture   log;
        std::vector<u8> in(row.bytes);
        const u8*       at  = in.data();
        u16             out = 0x1234;
        const bool      ok  = ExpandSignedDeltaVLEToWord(&at, in.data() + in.size(), &out, row.previous) != 0;
        EXPECT_EQ(ok, row.ok);
        if (ok) {
            EXPECT_EQ(out, row.value);
            EXPECT_EQ((size_t)(at - in.data()), in.size());
        } else {
            EXPECT_TRUE(log.Has(row.message)) << row.message;
        }
    }
}

// Eigen's quaternion of the same matrix, taken as it would rotate column vectors, is the
// conjugate of ours (our matrix rotates row vectors).
TEST(MdlBloatCodec, RotationMatchesEigenForRandomAngles) {
    // The fixed seed repeats the same angles on each run, so a failure can be reproduced.
    std::mt19937                       rng(7);
    std::uniform_int_distribution<u32> angle(0, 65535);
    for (u32 i = 0; i < 10000; ++i) {
        const u16 a[3] = {(u16)angle(rng), (u16)angle(rng), (u16)angle(rng)};
        float     q[4];
        MdlRotationFromAngles(a[0], a[1], a[2], q);
        double t[3], c[3], s[3];
        for (u32 k = 0; k < 3; ++k) {
            // Dividing by 65535 rather than 65536 puts 0 at -pi and 65535 at +pi.
            t[k] = a[k] * (2.0 * M_PI / 65535.0) - M_PI;
            c[k] = std::cos(t[k]);
            s[k] = std::sin(t[k]);
        }
        // These are the row-vector forms, so the product rx * ry * rz turns about x first.
        Eigen::Matrix3d rx, ry, rz;
        rx << 1, 0, 0, 0, c[0], s[0], 0, -s[0], c[0];
        ry << c[1], 0, -s[1], 0, 1, 0, s[1], 0, c[1];
        rz << c[2], s[2], 0, -s[2], c[2], 0, 0, 0, 1;
        const Eigen::Quaterniond e(Eigen::Matrix3d(rx * ry * rz));
        // q and -q are the same rotation, so the sign of the dot product with the conjugate picks
        // the matching one before comparing components.
        const double sign = (e.w() * q[3] - e.x() * q[0] - e.y() * q[1] - e.z() * q[2]) < 0 ? -1.0 : 1.0;
        EXPECT_NEAR(q[0], -sign * e.x(), 1e-5) << a[0] << " " << a[1] << " " << a[2];
        EXPECT_NEAR(q[1], -sign * e.y(), 1e-5);
        EXPECT_NEAR(q[2], -sign * e.z(), 1e-5);
        EXPECT_NEAR(q[3], sign * e.w(), 1e-5);
    }
}
