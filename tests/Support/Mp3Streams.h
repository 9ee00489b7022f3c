// MPEG audio Layer III streams made at run time for the MP3 decoder's tests, benchmark and fuzz
// seeds: test signals (tones, sweeps, noise, click trains), encoded with libmp3lame, and the
// reference decoding of libmpg123 (16-bit, no resampling, no gapless trimming, no dithering).
#pragma once

#include <lame/lame.h>
#include <mpg123.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

// Builds PCM, encodes it to an MP3 stream in memory and decodes such a stream to samples for
// comparison. The vector from Mp3MakeSignal carries neither rate nor channel count, so
// Mp3EncodeOptions must repeat the values it was made with. Mp3DecodeReference reads the format
// back from the stream itself. Each encode or decode creates and frees its own library handle.
// Decoded audio keeps the encoder's delay and padding, so it doesn't line up sample for sample
// with the input.
enum class Mp3Signal { Tone, Sweep, Noise, Clicks, Music };

// seconds of a signal, channels interleaved; the channels differ (phase, level, content) so that
// stereo coding has something to do.
inline std::vector<int16_t> Mp3MakeSignal(Mp3Signal kind, uint32_t rate, uint32_t channels, double seconds,
                                          uint32_t seed = 1) {
    const size_t         frames = (size_t)(seconds * rate);
    std::vector<int16_t> pcm(frames * channels);
    std::mt19937         rng(seed);
    std::normal_distribution<double> gauss(0.0, 1.0);
    const double         pi = 3.14159265358979323846;
    // One running phase per channel, which limits a sweep to two channels.
    double               phase[2] = {0, 0};
    for (size_t i = 0; i < frames; ++i) {
        const double t = (double)i / rate;
        for (uint32_t ch = 0; ch < channels; ++ch) {
            double v = 0;
            switch (kind) {
            case Mp3Signal::Tone: v = 0.5 * std::sin(2 * pi * (440.0 + 110.0 * ch) * t); break;
            case Mp3Signal::Sweep: {
                const double f = 50.0 + (rate * 0.45 - 50.0) * (t / seconds);
                // The phase is summed step by step because f changes: sin(2 * pi * f * t) would
                // climb at twice the intended speed. At 44100 Hz, f runs from 50 to 19845 Hz,
                // below the 22050 Hz limit.
                phase[ch] += 2 * pi * f * (ch ? 0.97 : 1.0) / rate;
                v = 0.6 * std::sin(phase[ch]);
                break;
            }
            case Mp3Signal::Noise: v = 0.25 * gauss(rng); break;
            case Mp3Signal::Clicks: {
                // sharp attacks every 0.1 s on a quiet tone: they force short blocks
                const size_t period = rate / 10, at = (i + ch * 37) % period;
                // A burst lasts 24 samples, alternating in sign and fading from -0.9 to 0.0375.
                // Channel 1 reaches its burst 37 samples before channel 0.
                v = 0.05 * std::sin(2 * pi * 300.0 * t) + (at < 24 ? ((at & 1) ? 0.9 : -0.9) * (1.0 - at / 24.0) : 0.0);
                break;
            }
            case Mp3Signal::Music: {
                // The envelope swings between 0 and 1; the noise is added outside it, so the quiet
                // points aren't digital silence.
                const double env = 0.5 + 0.5 * std::sin(2 * pi * 1.5 * t);
                v = env * (0.3 * std::sin(2 * pi * 220.0 * t + ch) + 0.2 * std::sin(2 * pi * 1320.0 * t) +
                           0.1 * std::sin(2 * pi * (3000.0 + 500.0 * ch) * t)) +
                    0.03 * gauss(rng);
                break;
            }
            }
            // Gaussian noise has no bound; at level 0.25, values past four deviations are clipped
            // here.
            v = std::max(-1.0, std::min(1.0, v));
            pcm[i * channels + ch] = (int16_t)std::lrint(v * 32000.0);
        }
    }
    return pcm;
}

struct Mp3EncodeOptions {
    uint32_t   rate        = 44100;
    uint32_t   channels    = 2;
    MPEG_mode  mode        = JOINT_STEREO;
    // Constant bitrate, used only when vbr is false.
    uint32_t   kbps        = 128;
    bool       crc         = false;
    bool       noReservoir = false;
    bool       forceMs     = false;
    bool       vbr         = false;
    bool       freeFormat  = false;
};

// The signal encoded by libmp3lame as plain frames (no tag frame, no ID3); empty on failure.
inline std::vector<uint8_t> Mp3Encode(const Mp3EncodeOptions& o, const std::vector<int16_t>& pcm) {
    lame_global_flags* lame = lame_init();
    if (!lame)
        return {};
    lame_set_in_samplerate(lame, (int)o.rate);
    // Left unset, the output rate is LAME's choice and may mean resampling.
    lame_set_out_samplerate(lame, (int)o.rate);
    lame_set_num_channels(lame, (int)o.channels);
    lame_set_mode(lame, o.mode);
    lame_set_bWriteVbrTag(lame, 0);
    lame_set_error_protection(lame, o.crc);
    lame_set_disable_reservoir(lame, o.noReservoir);
    lame_set_force_ms(lame, o.forceMs);
    lame_set_free_format(lame, o.freeFormat);
    lame_set_quality(lame, 5);
    if (o.vbr) {
        lame_set_VBR(lame, vbr_default);
        lame_set_VBR_q(lame, 4);
    } else {
        lame_set_brate(lame, (int)o.kbps);
    }
    std::vector<uint8_t> out;
    // Checks and applies the settings, so it must follow all the setters.
    if (lame_init_params(lame) < 0) {
        lame_close(lame);
        return {};
    }
    const size_t frames = pcm.size() / o.channels;
    // LAME's worst case, 1.25 bytes per sample frame plus 7200, with a margin: 44100 frames give
    // 78709 bytes.
    std::vector<uint8_t> buffer(frames * 5 / 4 + 7200 + 16384);
    int bytes;
    if (o.channels == 2)
        bytes = lame_encode_buffer_interleaved(lame, const_cast<short*>(pcm.data()), (int)frames, buffer.data(),
                                               (int)buffer.size());
    else
        bytes = lame_encode_buffer(lame, pcm.data(), pcm.data(), (int)frames, buffer.data(), (int)buffer.size());
    if (bytes >= 0) {
        // Copied out before the flush, which reuses the buffer for the last frames.
        out.assign(buffer.begin(), buffer.begin() + bytes);
        bytes = lame_encode_flush(lame, buffer.data(), (int)buffer.size());
        if (bytes >= 0)
            out.insert(out.end(), buffer.begin(), buffer.begin() + bytes);
    }
    lame_close(lame);
    // bytes holds the last call's result, so a failure in either call discards the partial stream.
    return bytes < 0 ? std::vector<uint8_t>() : out;
}

// libmpg123's decoding of the whole stream (decoder: a name of mpg123_decoders(), or the
// library's choice); false when it fails.
inline bool Mp3DecodeReference(const std::vector<uint8_t>& data, std::vector<int16_t>* pcm, long* rate = nullptr,
                               int* channels = nullptr, const char* decoder = nullptr) {
    pcm->clear();
#if MPG123_API_VERSION < 46
    mpg123_init();
#endif
    int       err = 0;
    mpg123_handle* mh = mpg123_new(decoder, &err);
    if (!mh)
        return false;
    mpg123_param(mh, MPG123_FLAGS, MPG123_QUIET | MPG123_IGNORE_INFOFRAME, 0.0);
    // -1 lifts the limit on how far the decoder searches for the next frame header.
    mpg123_param(mh, MPG123_RESYNC_LIMIT, -1, 0.0);
    // Clears the default formats, so that only 16-bit output remains possible, as the int16_t
    // casts below require.
    mpg123_format_none(mh);
    for (long r : {8000L, 11025L, 12000L, 16000L, 22050L, 24000L, 32000L, 44100L, 48000L})
        mpg123_format(mh, r, MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
    bool ok = mpg123_open_feed(mh) == MPG123_OK && mpg123_feed(mh, data.data(), data.size()) == MPG123_OK;
    while (ok) {
        off_t          num;
        unsigned char* audio;
        size_t         bytes;
        const int      r = mpg123_decode_frame(mh, &num, &audio, &bytes);
        // Announces a format without samples; if it changes midway, the caller gets the last one.
        if (r == MPG123_NEW_FORMAT) {
            long rr;
            int  ch, enc;
            mpg123_getformat(mh, &rr, &ch, &enc);
            if (rate)
                *rate = rr;
            if (channels)
                *channels = ch;
            continue;
        }
        // The whole stream was fed at once, so a request for more means its end.
        if (r == MPG123_NEED_MORE || r == MPG123_DONE)
            break;
        if (r != MPG123_OK) {
            ok = false;
            break;
        }
        // The audio belongs to the handle and lasts until the next decode call, hence the copy.
        pcm->insert(pcm->end(), (const int16_t*)audio, (const int16_t*)(audio + bytes));
    }
    mpg123_delete(mh);
    return ok;
}
