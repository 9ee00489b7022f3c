// The decoder's interface: start and stop, opening a stream, finding and accepting frame
// headers, the bit reservoir, and the copy of each frame's PCM to the caller.
#include "Engine/Sound/Mp3/Mp3Api.h"

#include "Engine/Sound/Mp3/Mp3Decode.h"
#include "Engine/Sound/Mp3/Mp3Kernel.h"
#include "Engine/Sound/Mp3/Mp3Tables.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Log.h"

#include <algorithm>
#include <cstring>

namespace {

// Turns MPEG layer III data held in memory into 16-bit PCM, one frame per call. Mp3Start must run
// first to build the tables and choose the kernels. Mp3Open takes the format from the first
// acceptable header and rewinds. Each Mp3DecodeFrame then searches on from m_resume, adds the
// frame's main data to the reservoir, decodes from there and moves m_resume past the frame.
bool s_mp3Started;

constexpr u32 SEARCH_LIMIT     = 4096;  // bytes a header search may read past its start
constexpr u32 RESERVOIR_FULL   = 8187;  // appending past this moves the upper half down
constexpr u32 RESERVOIR_SHIFT  = 4096;

// The first row serves MPEG-2 and 2.5, the second MPEG-1, so the mpeg1 bit is the row index. Index
// 0 is free format, and Acceptable rejects index 15.
const u32 BITRATES[2][16] = {
    {0, 8000, 16000, 24000, 32000, 40000, 48000, 56000, 64000, 80000, 96000, 112000, 128000, 144000, 160000, 0},
    {0, 32000, 40000, 48000, 56000, 64000, 80000, 96000, 112000, 128000, 160000, 192000, 224000, 256000, 320000, 0},
};
const u32 SAMPLE_RATES[3][3] = {{44100, 48000, 32000}, {22050, 24000, 16000}, {11025, 12000, 8000}};

// The word holds the four header bytes with the first one on top. 0xFFFB9000 gives MPEG-1, layer
// bits 1, no CRC, bitrate index 9 (128000) and rate index 0 (44100).
void ParseHeader(u32 word, Mp3Header* h) {
    h->mpeg25          = !((word >> 20) & 1);
    h->mpeg1           = (word >> 19) & 1;
    h->layer           = (word >> 17) & 3;
    h->protection      = (word >> 16) & 1;
    h->bitrateIndex    = (word >> 12) & 15;
    h->sampleRateIndex = (word >> 10) & 3;
    h->padding         = (word >> 9) & 1;
    h->privateBit      = (word >> 8) & 1;
    h->mode            = (word >> 6) & 3;
    h->modeExt         = (word >> 4) & 3;
    h->copyright       = (word >> 3) & 1;
    h->original        = (word >> 2) & 1;
    h->emphasis        = word & 3;
}

// Holding later headers to the first one's version, layer and sample rate weeds out chance sync
// patterns in other data. Bitrate and mode may differ, so variable-bitrate streams pass.
bool Acceptable(const Mp3Decoder* mp, const Mp3Header& h) {
    if (h.bitrateIndex == 15 || h.sampleRateIndex == 3 || h.layer != 1)
        return false;
    if (h.mpeg25 && h.mpeg1)
        return false;  // the reserved version
    if (!mp->m_firstPresent)
        return true;
    const Mp3Header& f = mp->m_first;
    return h.mpeg1 == f.mpeg1 && h.mpeg25 == f.mpeg25 && h.layer == f.layer && h.sampleRateIndex == f.sampleRateIndex;
}

u32 SampleRate(const Mp3Header& h) {
    return SAMPLE_RATES[h.mpeg1 ? 0 : h.mpeg25 ? 2 : 1][h.sampleRateIndex];
}

// Scans from m_resume for the next acceptable header; on success m_header holds it, the first
// accepted header is remembered and m_pos is just past the header's four bytes.
bool FindHeader(Mp3Decoder* mp) {
    const u32 start = mp->m_resume;
    u32       pos   = start;
    u32       word  = 0;
    for (;;) {
        // A failed search stores where it stopped, so the next call looks further on instead of
        // scanning the same bytes again.
        if (pos - start > SEARCH_LIMIT || pos >= mp->m_size) {
            mp->m_resume = pos;
            return false;
        }
        word = (word << 8) | mp->m_data[pos++];
        // The word must hold four bytes read by this search before its top eleven bits can count
        // as a sync pattern.
        if (pos - start < 4 || (word >> 21) != 0x7FF)
            continue;
        Mp3Header h;
        ParseHeader(word, &h);
        if (!Acceptable(mp, h))
            continue;
        if (!mp->m_firstPresent) {
            mp->m_first        = h;
            mp->m_firstPresent = 1;
        }
        mp->m_header = h;
        mp->m_pos    = pos;
        return true;
    }
}

}  // namespace

// Calls are not counted: repeated starts do nothing, and a single Mp3Stop frees the tables.
void Mp3Start() {
    if (s_mp3Started)
        return;
    Mp3TablesBuild();
    g_mp3Kernels = Mp3KernelsChoose();
    s_mp3Started = true;
}

void Mp3Stop() {
    if (!s_mp3Started)
        return;
    Mp3TablesFree();
    s_mp3Started = false;
}

// The data is not copied and must stay valid while the decoder is used. Null data counts as size
// 0, so the header search fails at once.
bool Mp3Open(Mp3Decoder* mp, const void* data, u32 bytes, SndWaveFormat* format) {
    ASSERT(s_mp3Started);
    ASSERT(mp);
    memset(mp, 0, sizeof(*mp));
    mp->m_data = (const u8*)data;
    mp->m_size = data ? bytes : 0;
    if (!FindHeader(mp))
        return false;
    mp->m_channels   = mp->m_first.mode == 3 ? 1 : 2;
    mp->m_sampleRate = SampleRate(mp->m_first);
    // Rewinds so that the first Mp3DecodeFrame finds this same header again; m_first stays set as
    // the pattern for later headers.
    mp->m_resume     = 0;
    mp->m_pos        = 0;
    if (format) {
        format->formatTag      = SND_WAVE_FORMAT_PCM;
        format->channels       = (u16)mp->m_channels;
        format->samplesPerSec  = mp->m_sampleRate;
        format->avgBytesPerSec = mp->m_sampleRate * mp->m_channels * 2;
        format->blockAlign     = (u16)(mp->m_channels * 2);
        format->bitsPerSample  = 16;
        format->extraSize      = 0;
    }
    return true;
}

// Returns 1 after copying a frame and advancing the caller's pointer and remaining size. A 0 can
// mean the end of the data or just a skipped frame, so it does not by itself end the stream.
int Mp3DecodeFrame(Mp3Decoder* mp, void** dstPtr, u32* dstBytes) {
    ASSERT(s_mp3Started);
    ASSERT(mp);
    ASSERT(dstPtr);
    ASSERT(dstBytes);
    if (!mp->m_data || !FindHeader(mp))
        return 0;

    const Mp3Header& h        = mp->m_header;
    const u32        channels = h.mode == 3 ? 1 : 2;
    const u32        crcBytes = h.protection ? 0 : 2;
    mp->m_headerBytes         = 4 + crcBytes;
    mp->m_sideBytes           = h.mpeg1 ? (channels == 1 ? 17 : 32) : (channels == 1 ? 9 : 17);
    const u32 headerStart     = mp->m_pos - 4;
    const u32 sideStart       = mp->m_pos + crcBytes;
    if (sideStart > mp->m_size || mp->m_size - sideStart < mp->m_sideBytes) {
        mp->m_resume = mp->m_size;  // the data ends inside the side information
        return 0;
    }
    // MPEG-1 at 128000 and 44100 gives 128000 * 144 / 44100 = 417 bytes without padding. Less 4
    // header and 32 stereo side bytes, 381 are main data.
    const u32 frameBytes = BITRATES[h.mpeg1][h.bitrateIndex] * (h.mpeg1 ? 144 : 72) / SampleRate(h) + h.padding;
    const u32 overhead   = mp->m_headerBytes + mp->m_sideBytes;
    mp->m_mainBytes      = frameBytes > overhead ? frameBytes - overhead : 0;

    // The side information is read for the frame's own channel count; a frame whose count differs
    // from the stream's would change the output's layout and yields nothing.
    const u32 streamChannels = mp->m_channels;
    mp->m_channels           = channels;
    const bool sideOk        = Mp3DecodeSideInfo(mp, mp->m_data + sideStart);
    mp->m_channels           = streamChannels;

    // Append the main data to the reservoir, zeros where the input ends.
    if (mp->m_resWrite + mp->m_mainBytes > RESERVOIR_FULL) {
        // With 7500 bytes held and 1000 to add, 8500 passes the limit, so the last 3404 move to
        // the front. Later frames may refer back to these bytes, so the reservoir cannot simply be
        // emptied.
        const u32 keep = mp->m_resWrite > RESERVOIR_SHIFT ? mp->m_resWrite - RESERVOIR_SHIFT : 0;
        memmove(mp->m_reservoir, mp->m_reservoir + RESERVOIR_SHIFT, keep);
        mp->m_resWrite = keep;
    }
    const u32 mainStart = sideStart + mp->m_sideBytes;
    const u32 available = std::min(mp->m_mainBytes, mp->m_size - mainStart);
    const u32 before    = mp->m_resWrite;
    memcpy(mp->m_reservoir + before, mp->m_data + mainStart, available);
    memset(mp->m_reservoir + before + available, 0, mp->m_mainBytes - available);
    mp->m_resWrite += mp->m_mainBytes;
    // Set before the checks below, so a rejected frame is still passed over, while its main data
    // stays in the reservoir for frames that refer back to it.
    mp->m_resume = mainStart + available;
    mp->m_pcmBytes = 0;

    if (h.bitrateIndex == 0)
        return 0;  // free format: no main data
    if (!sideOk || channels != streamChannels) {
        LogMsgOnce(LOG_ERROR, __FILE__, __LINE__, "Mp3: damaged frame at byte %u skipped", headerStart);
        return 0;
    }
    if (mp->m_mainDataBegin > before)
        return 0;  // its reservoir data lies before the stream's start
    const u32 readStart = before - mp->m_mainDataBegin;
    u32       bits      = 0;
    for (u32 gr = 0; gr < (h.mpeg1 ? 2u : 1u); ++gr)
        for (u32 ch = 0; ch < channels; ++ch)
            bits += mp->m_gi[gr][ch].part23Length;
    // The granules' lengths must fit between the read start and the end of the reservoir. With a
    // look-back of 100 bytes and 381 added, the limit is 481 * 8 = 3848 bits.
    if (bits > (mp->m_resWrite - readStart) * 8) {
        LogMsgOnce(LOG_ERROR, __FILE__, __LINE__, "Mp3: frame at byte %u needs more data than it carries", headerStart);
        return 0;
    }
    Mp3DecodeMainData(mp, readStart);
    if (!mp->m_pcmBytes) {
        LogMsgOnce(LOG_ERROR, __FILE__, __LINE__, "Mp3: damaged frame at byte %u skipped", headerStart);
        return 0;
    }
    // m_resume is already past this frame, so calling again continues with the next one. Callers
    // should provide at least Mp3FrameBytes of room beforehand.
    if (*dstBytes < mp->m_pcmBytes)
        return MP3_DECODE_TOO_SMALL;
    memcpy(*dstPtr, mp->m_pcm, mp->m_pcmBytes);
    *dstPtr = (u8*)*dstPtr + mp->m_pcmBytes;
    *dstBytes -= mp->m_pcmBytes;
    return 1;
}

// Rates below 32000 belong to MPEG-2 and 2.5, whose frames have one granule of 576 samples instead
// of two. 44100 Hz stereo needs 1152 * 2 * 2 = 4608 bytes.
u32 Mp3FrameBytes(u32 sampleRate, u32 channels, u32 bytesPerSample) {
    ASSERT(channels == 1 || channels == 2);
    ASSERT(bytesPerSample == 2);
    return (sampleRate < 32000 ? 576 : 1152) * channels * bytesPerSample;
}
