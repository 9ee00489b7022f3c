// The checks of data that come back from disk or the wire before the archive side trusts them:
// side-stream trailers and the decompression with its check value (against zlib's CRC-32).
#include "Support/FcTestKit.h"

#include "Base/Compress/Compress.h"
#include "Base/Os/Mem.h"
#include "Net/FileCli/FcArchive.h"

#include <gtest/gtest.h>
#include <zlib.h>

using namespace fctest;

namespace {

// The check value is a CRC-32 over the output followed by the four bytes of the file id, low byte
// first. The second crc32 call continues from the first, so the same content under another id
// gives another value.
u32 ZlibCheck(const std::vector<u8>& output, u32 fileId) {
    uLong crc = crc32(0, output.data(), (uInt)output.size());
    const u8 id[4] = {(u8)fileId, (u8)(fileId >> 8), (u8)(fileId >> 16), (u8)(fileId >> 24)};
    return (u32)crc32(crc, id, 4);
}

// Data and fill are one run of 0xAB bytes, since only their lengths matter to the parse. The
// trailer words follow in the order check value, output size, compressed size.
std::vector<u8> Side(u32 dataBytes, u32 fill, u32 check, u32 output, u32 compressed) {
    std::vector<u8> out(dataBytes + fill, 0xAB);
    Put32(out, check);
    Put32(out, output);
    Put32(out, compressed);
    return out;
}

}  // namespace

TEST(FcArchiveChecks, SideStreamTrailersMustFitTheirStream) {
    struct Row {
        const char*     what;
        std::vector<u8> stream;
        bool            good;
        u32             dataBytes;
    };
    // In the accepted rows the data length is the compressed size, or the output size when the
    // compressed size is 0, and fill rounds it up to a multiple of 4: 10 + 2, 7 + 1, 8 + 0. The
    // row with 10 + 6 bytes is also a multiple of 4, so alignment alone is not enough: the fill
    // must be the shortest one.
    const Row rows[] = {
        {"output bytes, padded", Side(10, 2, 1, 10, 0), true, 10},
        {"compressed bytes, padded", Side(7, 1, 1, 30, 7), true, 7},
        {"a multiple of 4", Side(8, 0, 1, 8, 0), true, 8},
        {"missing fill", Side(10, 0, 1, 10, 0), false, 0},
        {"too much fill", Side(10, 6, 1, 10, 0), false, 0},
        {"compressed above output", Side(12, 0, 1, 8, 12), false, 0},
        {"output 0", Side(0, 0, 1, 0, 0), false, 0},
        {"over 63 MiB", Side(8, 0, 1, FC_FILE_MAX_BYTES + 1, 8), false, 0},
        {"shorter than a trailer", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, false, 0},
    };
    for (const Row& row : rows) {
        FcSideStream side = {};
        EXPECT_EQ(FcSideStreamParse(row.stream.data(), (u32)row.stream.size(), &side), row.good) << row.what;
        // The dataBytes of a rejected row is only a filler and is not compared.
        if (row.good) {
            EXPECT_EQ(side.dataBytes, row.dataBytes) << row.what;
        }
    }
}

TEST(FcArchiveChecks, FilesUnpackOnlyWithTheirCheckValueAndTheRightOldVersion) {
    const std::vector<u8> old = Payload(20000, 1);
    // The new version differs from the old one in one byte of every 501, which leaves long equal
    // runs for the delta to refer to.
    std::vector<u8> fresh = old;
    for (size_t i = 0; i < fresh.size(); i += 501)
        fresh[i] ^= 0x33;
    std::vector<u8> delta(fresh.size()), plain(fresh.size());
    u32 deltaBytes = 0, plainBytes = 0;
    CmpCompress(delta.data(), &deltaBytes, fresh.data(), (u32)fresh.size(), old.data(), (u32)old.size(), 0);
    CmpCompress(plain.data(), &plainBytes, fresh.data(), (u32)fresh.size(), nullptr, 0, 0);
    // A delta smaller than the plain form shows that the old version was really used. Without
    // that, the rows that withhold or swap the old version would prove nothing.
    ASSERT_LT(deltaBytes, plainBytes);
    const u32 id = 0x5013, check = ZlibCheck(fresh, id);
    struct Row {
        const char*           what;
        const std::vector<u8>* data;
        u32                   bytes;
        u32                   check;
        u32                   output;
        const std::vector<u8>* oldData;
        bool                  good;
    };
    const std::vector<u8> other = Payload(20000, 2);
    // Data exactly as long as the output counts as stored and is taken as it is. The row
    // "compressed above output" claims an output one byte shorter than the data handed in.
    const Row rows[] = {
        {"delta", &delta, deltaBytes, check, (u32)fresh.size(), &old, true},
        {"plain", &plain, plainBytes, check, (u32)fresh.size(), nullptr, true},
        {"stored", &fresh, (u32)fresh.size(), check, (u32)fresh.size(), nullptr, true},
        {"wrong check value", &plain, plainBytes, check ^ 1, (u32)fresh.size(), nullptr, false},
        {"check value of another file id", &plain, plainBytes, ZlibCheck(fresh, id + 1), (u32)fresh.size(), nullptr, false},
        {"delta without its old version", &delta, deltaBytes, check, (u32)fresh.size(), nullptr, false},
        {"delta against another version", &delta, deltaBytes, check, (u32)fresh.size(), &other, false},
        {"compressed above output", &plain, plainBytes, check, plainBytes - 1, nullptr, false},
        {"truncated", &plain, plainBytes / 2, check, (u32)fresh.size(), nullptr, false},
    };
    for (const Row& row : rows) {
        u8* out = FcUnpackFile(id, row.data->data(), row.bytes, row.output, row.check,
                               row.oldData ? row.oldData->data() : nullptr, row.oldData ? (u32)row.oldData->size() : 0);
        EXPECT_EQ(out != nullptr, row.good) << row.what;
        if (out) {
            EXPECT_EQ(std::vector<u8>(out, out + row.output), fresh) << row.what;
            // An accepted file comes back in a buffer that the caller must free; a rejected one
            // gives null.
            FREE(out);
        }
    }
}
