// MPEG audio Layer III decoding (MPEG-1, MPEG-2 and MPEG-2.5) from memory to 16-bit PCM, one
// frame per call.
//
//   Mp3Start, Mp3Stop   build the decoder's tables once per run; free them at exit
//   Mp3Decoder          the state of one stream, owned by the caller (about 40 KB)
//   Mp3Open             finds the first frame header and reports the PCM format
//   Mp3DecodeFrame      decodes the next frame into the caller's buffer
//   Mp3FrameBytes       PCM bytes of one frame for a format
//
// Input is outside data: bytes that do not form an acceptable header are passed over (at most
// 4,096 bytes a call), a frame whose bit-reservoir data lies before the stream's start or that
// breaks the format's limits yields no samples, and input that ends inside a frame reads as
// zeros. Nothing reads outside the caller's buffers. A decoder state is used by one thread at a
// time; the tables are written only by Mp3Start.
#pragma once

#include "Base/Os/Types.h"
#include "Engine/Sound/Mp3/SndWaveFormat.h"

constexpr int MP3_DECODE_TOO_SMALL = -2;  // Mp3DecodeFrame: the frame's PCM did not fit and is lost

constexpr u32 MP3_RESERVOIR_BYTES = 8192;
constexpr u32 MP3_RESERVOIR_PAD   = 64;    // zero bytes after the reservoir for the bit reader's look-ahead
constexpr u32 MP3_FRAME_PCM_BYTES = 4608;  // the largest frame: 1,152 samples of two 16-bit channels

// The fields of a frame header after the 11-bit sync.
struct Mp3Header {
    u8 mpeg1;            // version bit: 1 = MPEG-1, 0 = MPEG-2 or MPEG-2.5
    u8 mpeg25;           // 1 = MPEG-2.5 (the bit after the sync is 0)
    u8 layer;            // 2-bit layer field (1 = Layer III)
    u8 protection;       // 0: a 16-bit CRC follows the header
    u8 bitrateIndex;     // 0 = free format
    u8 sampleRateIndex;  // 0..2
    u8 padding;
    u8 privateBit;
    u8 mode;             // 0 stereo, 1 joint stereo, 2 dual channel, 3 single channel
    u8 modeExt;          // joint stereo: 0x2 mid/side, 0x1 intensity
    u8 copyright;
    u8 original;
    u8 emphasis;
};

// Side information of one granule of one channel.
struct Mp3GranuleInfo {
    u16 part23Length;  // bits of scale factors and Huffman data
    u16 bigValues;     // pairs in the big-value regions
    u16 globalGain;
    u16 scfCompress;   // 4 bits in MPEG-1, 9 in MPEG-2 and MPEG-2.5
    u8  windowSwitching;
    u8  blockType;     // 0 normal, 1 start, 2 short, 3 stop
    u8  mixed;
    u8  tableSelect[3];
    u8  subblockGain[3];
    u8  region0Count;
    u8  region1Count;
    u8  preflag;
    u8  scfScale;
    u8  count1Table;
};

struct Mp3Decoder {
    // input
    const u8* m_data;
    u32       m_size;
    u32       m_pos;     // read position
    u32       m_resume;  // where the next frame search starts
    // headers
    u8        m_firstPresent;
    Mp3Header m_first;   // the first accepted header: later ones must match its version, layer and rate
    Mp3Header m_header;  // the current frame's
    u32       m_channels;
    u32       m_sampleRate;
    u32       m_headerBytes;  // 4, or 6 with a CRC
    u32       m_sideBytes;
    u32       m_mainBytes;    // main data carried by the current frame
    // side information
    u32            m_mainDataBegin;
    u8             m_scfsi[2][4];
    Mp3GranuleInfo m_gi[2][2];  // [granule][channel]
    // bit reservoir
    u32 m_resWrite;  // bytes held
    alignas(16) u8 m_reservoir[MP3_RESERVOIR_BYTES + MP3_RESERVOIR_PAD];
    // spectrum
    u8  m_scf[2][40];    // scale factors in reading order, per channel
    u32 m_lines[2];       // lines up to the last nonzero quantised value
    alignas(32) i16 m_quant[2][576];  // magnitude in bits 0-13, sign in 0x4000
    alignas(32) f32 m_xr[2][576];
    alignas(32) f32 m_overlap[2][576];    // IMDCT overlap, 18 values per subband
    alignas(32) f32 m_hybrid[2][18 * 32];  // subband samples by time slot
    // polyphase synthesis: 16 slots of 64 values per channel, newest at m_synthPos
    alignas(32) f32 m_synth[2][16 * 64];
    u32 m_synthPos;
    // output of the current frame
    alignas(16) i16 m_pcm[MP3_FRAME_PCM_BYTES / 2];
    u32 m_pcmBytes;
};

void Mp3Start();  // builds the tables and chooses the kernels; later calls do nothing
void Mp3Stop();   // frees the tables; Mp3Start may build them again
// Resets the state, remembers the input (which must outlive the state's use) and finds the first
// frame header within the first 4,094 bytes; fills format when given. False when no header is
// found. The next Mp3DecodeFrame starts at byte 0. Asserts "s_mp3Started", "mp".
bool Mp3Open(Mp3Decoder* mp, const void* data, u32 bytes, SndWaveFormat* format);
// Decodes the next frame and copies its PCM (16-bit, channels interleaved) to *dstPtr, advancing
// it and reducing *dstBytes. Returns 1 when bytes were produced; 0 at the end of the data or when
// the frame yielded no samples (missing reservoir data, free format, a damaged frame; the next
// call goes on after it); MP3_DECODE_TOO_SMALL when the PCM does not fit (the frame is lost).
// Asserts "s_mp3Started", "mp", "dstPtr", "dstBytes". About 40 µs a stereo frame.
int Mp3DecodeFrame(Mp3Decoder* mp, void** dstPtr, u32* dstBytes);
// PCM bytes of one frame: (rate below 32,000 → 576, else 1,152) × channels × bytesPerSample.
// Asserts "channels==1 || channels==2", "bytesPerSample == 2".
u32 Mp3FrameBytes(u32 sampleRate, u32 channels, u32 bytesPerSample);
