// Sound script containers written as the sound tools write them, for the tests and fuzz targets
// that play scripts.
#pragma once

#include "Engine/Sound/SndCache.h"

#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Riff.h"

#include <string>
#include <vector>

// A script container: names (each followed by 0 unless rawNames is given) in chunk 1, code in 2.
inline std::vector<u8> SndTestScriptContainer(const std::vector<u8>& code,
                                              const std::vector<std::u16string>& names = {},
                                              const std::vector<u8>* rawNames = nullptr) {
    HRiff riff = RiffCreate(SND_CACHE_SCRIPT_TYPE);
    std::vector<u8> nameBytes;
    if (rawNames) {
        nameBytes = *rawNames;
    } else {
        for (const std::u16string& name : names) {
            for (char16_t ch : name + u'\0') {
                nameBytes.push_back((u8)ch);
                nameBytes.push_back((u8)(ch >> 8));
            }
        }
    }
    if (!nameBytes.empty()) {
        TArray<u8>* chunk = RiffChunkWriteBegin(riff, 1);
        for (u8 b : nameBytes)
            chunk->Add(b);
        RiffChunkWriteEnd(riff, 1);
    }
    if (!code.empty()) {
        TArray<u8>* chunk = RiffChunkWriteBegin(riff, 2);
        for (u8 b : code)
            chunk->Add(b);
        RiffChunkWriteEnd(riff, 2);
    }
    TArray<u8> bytes;
    RiffSave(riff, &bytes);
    HandleClose(riff);
    return std::vector<u8>(bytes.m_data, bytes.m_data + bytes.Count());
}
