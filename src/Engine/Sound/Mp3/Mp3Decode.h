// The frame decoder behind Mp3DecodeFrame: side information, and the main data of a frame from
// the bit reservoir to PCM. Private to the module.
#pragma once

#include "Engine/Sound/Mp3/Mp3Api.h"

// Reads the side information of the current header from side (m_sideBytes bytes) into mp.
// False when it breaks the format's limits (big values above 288, a window switch to block
// type 0); the fields are filled all the same.
bool Mp3DecodeSideInfo(Mp3Decoder* mp, const u8* side);
// Decodes the granules whose main data begins at byte mainStart of the reservoir into m_pcm and
// sets m_pcmBytes; 0 when the frame is damaged (a table without a code, Huffman data past the
// reservoir's bytes).
void Mp3DecodeMainData(Mp3Decoder* mp, u32 mainStart);
