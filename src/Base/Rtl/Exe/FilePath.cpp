// File-id paths: a file id (and stream) written as two or three wide characters of 256 or above,
// so that interfaces taking a file name reach archive files without a second entry point.
#include "Base/Rtl/Exe/File.h"

#include "Base/Os/Err.h"
#include "Base/Os/Mem.h"
#include "Base/Rtl/Str.h"

namespace {

constexpr u32 PATH_CHAR_FIRST = 256;
// Character 0 + 65280 x character 1 minus this gives the id back: the two biases of 256 and the
// id's offset of one folded into one constant.
constexpr u32 PATH_ID_BIAS = 0xFF00FF;

void WriteIdChars(u32 fileId, char16_t* path) {
    ASSERT(fileId);
    ASSERT(fileId <= FILE_ID_MAX);
    const u32 index = fileId - 1;
    path[0] = (char16_t)(index % FILE_ID_PATH_BASE + PATH_CHAR_FIRST);
    path[1] = (char16_t)(index / FILE_ID_PATH_BASE + PATH_CHAR_FIRST);
}

}  // namespace

void MakeArchiveFilePath(u32 fileId, char16_t* path) {
    WriteIdChars(fileId, path);
    path[2] = 0;
}

void MakeArchiveStreamPath(u32 fileId, u32 stream, char16_t* path) {
    ASSERT(stream < 256);
    WriteIdChars(fileId, path);
    if (stream) {
        path[2] = (char16_t)(stream + PATH_CHAR_FIRST);
        path[3] = 0;
    } else {
        path[2] = 0;
    }
}

u32 ExtractArchiveFileId(const char16_t* data, u32* stream) {
    ASSERT(data);
    // Each character is looked at only when the ones before it are not the terminator, so a
    // short string is never read past its end.
    if (data[0] < PATH_CHAR_FIRST || data[1] < PATH_CHAR_FIRST)
        return 0;
    u32 streamChar = 0;
    if (data[2]) {
        if (data[2] < PATH_CHAR_FIRST || data[3])
            return 0;
        streamChar = data[2];
    }
    if (stream)
        *stream = streamChar & 0xFF;
    return (u32)data[0] + FILE_ID_PATH_BASE * (u32)data[1] - PATH_ID_BIAS;
}

CFileLabel::CFileLabel(const char16_t* path) {
    char16_t text[32];
    const char16_t* source = path ? path : u"(null)";
    u32 stream = 0;
    if (path) {
        if (const u32 fileId = ExtractArchiveFileId(path, &stream)) {
            if (stream)
                StrPrintf(text, ARRAY_COUNT(text), u"%#08x:%u", fileId, stream);
            else
                StrPrintf(text, ARRAY_COUNT(text), u"%#08x", fileId);
            source = text;
        }
    }
    m_text = StrDup(source);
}

CFileLabel::~CFileLabel() {
    MemFree(m_text);
}
