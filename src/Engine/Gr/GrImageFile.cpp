// The graphics core's image files (GrImage.h): reading by probing, writing by extension.
#include "Engine/Gr/GrImage.h"

#include "Base/Os/Err.h"
#include "Base/Os/Mem.h"
#include "Base/Os/OsFileWrite.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/Img/Img.h"
#include "Engine/Gr/Img/ImgBlt.h"
#include "Engine/Gr/Img/ImgFile.h"
#include "Engine/Gr/Img/ImgPalette.h"
#include "Engine/Gr/Img/ImgQtex.h"

#include <cstring>

namespace {

using ImgProbe = bool (*)(const void*, u32, u32*, Coord2u*, u32*);
using ImgReader = bool (*)(const void*, u32, u32, const Coord2u*, u32, void* const*, u32*);

// Drops the kind that ImgDdsProbe also reports, so that the probe fits the reader table.
bool DdsProbe(const void* data, u32 bytes, u32* format, Coord2u* dims, u32* levels) {
    u32 kind;  // a cube map's first face reads as a plain image here
    return ImgDdsProbe(data, bytes, format, dims, levels, &kind);
}

// Gives ImgQtexRead the signature of the reader table; the palette argument is not used.
bool QtexRead(const void* data, u32 bytes, u32 format, const Coord2u* dims, u32 levels, void* const* bits, u32*) {
    return ImgQtexRead(data, bytes, format, dims, levels, bits, nullptr);
}

bool DdsRead(const void* data, u32 bytes, u32 format, const Coord2u* dims, u32 levels, void* const* bits, u32*) {
    return ImgDdsRead(data, bytes, format, dims, levels, bits, nullptr);
}

// One file format. The format, size and level count that probe reports are handed back to read, so
// the two must agree on the same data.
struct GrImageReader {
    ImgProbe  probe;
    ImgReader read;
};

// The order every image buffer is offered in.
constexpr GrImageReader s_readers[] = {
    {ImgQtexProbe, QtexRead},        {DdsProbe, DdsRead},           {ImgBmpProbe, ImgBmpRead},
    {ImgDcxProbe, ImgDcxRead},       {ImgPcxProbe, ImgPcxRead},     {ImgPsdProbe, ImgPsdRead},
    {ImgTgaProbe, ImgTgaRead},
};

// The extension must be written in lower case, because ExtensionIs folds only the caller's text.
struct GrImageWriter {
    const char*   extension;
    ImgFileWriter write;
};

constexpr GrImageWriter s_writers[] = {
    {"qtex", ImgQtexWrite}, {"qttx", ImgQtexWriteTerrain}, {"bmp", ImgBmpWritePlain}, {"dcx", ImgDcxWrite},
    {"dds", ImgDdsWrite},   {"jpg", ImgJpegWrite},         {"pcx", ImgPcxWrite},      {"psd", ImgPsdWrite},
    {"raw", ImgRawWrite},   {"rle", ImgBmpWriteRle},       {"tga", ImgTgaWrite},
};

// Called before anything can fail, so every false return of a reader leaves the outputs in this
// state. GR_FORMATS stands for no format, as valid ones lie below it.
void ResetOutputs(void** bits, void** palette, u32* format, u32 dims[2], u32* levels) {
    if (bits)
        *bits = nullptr;
    if (palette)
        *palette = nullptr;
    if (format)
        *format = GR_FORMATS;
    if (dims)
        dims[0] = dims[1] = 0;
    if (levels)
        *levels = 0;
}

// The outputs of a read image that the caller asked for.
void PutOutputs(u32* format, u32 dims[2], u32* levels, u32 imageFormat, const Coord2u& imageDims, u32 imageLevels) {
    if (format)
        *format = imageFormat;
    if (dims) {
        dims[0] = imageDims.x;
        dims[1] = imageDims.y;
    }
    if (levels)
        *levels = imageLevels;
}

// The extension of a name: the text after the last '.' of its file-name part, or the whole
// text when that part has no '.'.
const char16_t* FindExtension(const char16_t* name) {
    const char16_t* dot = nullptr;
    for (const char16_t* p = name; *p; ++p) {
        // A separator forgets dots seen so far, so a dot in a folder name does not count:
        // "maps.v2/icon" comes back whole and matches no writer, while "maps.v2/icon.dds" gives
        // "dds".
        if (*p == u'\\' || *p == u'/') {
            dot = nullptr;
        } else if (*p == u'.') {
            dot = p;
        }
    }
    return dot ? dot + 1 : name;
}

// Compares whole extensions: "DDS" matches "dds", "ddsx" fails at the final test, and "dd" fails
// when its terminator meets the last letter, before anything past the end is read.
bool ExtensionIs(const char16_t* extension, const char* wanted) {
    for (; *wanted; ++extension, ++wanted) {
        char16_t c = *extension;
        if (c >= u'A' && c <= u'Z')
            c = (char16_t)(c - u'A' + u'a');
        if (c != (char16_t)*wanted)
            return false;
    }
    return !*extension;
}

// Encodes into fileData with the writer of the name's extension.
bool GrImageEncodeByName(TArray<u8>* fileData, const char16_t* name, const void* bits, const void* palette,
                         u32 format, const u32 dims[2], u32 maxLevels) {
    ASSERT(fileData);
    ASSERT(palette || !(ImgFmtClassify(format) & IMG_FMT_PALETTED));
    ASSERT(name);
    const Coord2u d{dims[0], dims[1]};
    const u32 full = ImgCalcLevelCount(&d);
    const u32 levels = maxLevels && maxLevels < full ? maxLevels : full;
    const char16_t* extension = FindExtension(name);
    for (const GrImageWriter& writer : s_writers) {
        if (!ExtensionIs(extension, writer.extension))
            continue;
        fileData->SetChunk(65536);
        fileData->Clear();
        if (writer.write((const void* const*)bits, (const u32*)palette, format, &d, levels, fileData))
            return true;
        // Drops whatever the writer had appended before it refused, so the caller gets no partial
        // file.
        fileData->Clear();
        return false;
    }
    return false;
}

}  // namespace

// Probes for the format, decodes if needed, and fills the outputs only once everything has
// succeeded. Without bits a file that is not paletted is judged by its probe alone, so true does
// not prove that its pixels can be decoded.
bool GrImageReadMemory(u32 bytes, const void* data, void** bits, void** palette, u32* format, u32 dims[2],
                       u32* levels) {
    ASSERT(bits || !palette);
    ResetOutputs(bits, palette, format, dims, levels);
    if (!bytes || !data)
        return false;
    u32 fileFormat = GR_FORMATS, fileLevels = 0;
    Coord2u fileDims{};
    const GrImageReader* reader = nullptr;
    // The first probe that accepts decides; if its reader then fails, the later formats are not
    // tried.
    for (const GrImageReader& r : s_readers) {
        if (r.probe(data, bytes, &fileFormat, &fileDims, &fileLevels)) {
            reader = &r;
            break;
        }
    }
    if (!reader)
        return false;

    const bool paletted = ImgFmtClassify(fileFormat) & IMG_FMT_PALETTED;
    u32 outFormat = fileFormat;
    void** image = nullptr;
    void* imagePalette = nullptr;
    if (!bits && format && paletted) {
        // Only the palette tells what a paletted image is read as: no pixel is decoded.
        u32 onlyPalette[IMG_MEM_PALETTE_ENTRIES];
        if (!reader->read(data, bytes, fileFormat, &fileDims, fileLevels, nullptr, onlyPalette)) {
            LogMsg(LOG_ERROR, "Image file of %u bytes was accepted by its probe but not by its reader", bytes);
            return false;
        }
        // The same choice as the expansion below, so a caller can ask for the format first and
        // read the pixels later. It holds for reads without a palette; with one, the file's
        // paletted format is returned.
        outFormat = ImgPalHasAlpha(onlyPalette) ? GR_FORMAT_A8R8G8B8 : GR_FORMAT_R8G8B8;
    } else if (bits) {
        // Level count 0 allocates the full chain, though only the file's levels are filled. A 64 x
        // 64 file with one level gets a block of 7 and reports 1, which leaves room for
        // GrImageGenerateMips to build the others in place.
        image = ImgMemAlloc(fileFormat, &fileDims, 0, paletted ? &imagePalette : nullptr);
        if (!reader->read(data, bytes, fileFormat, &fileDims, fileLevels, image, (u32*)imagePalette)) {
            LogMsg(LOG_ERROR, "Image file of %u bytes was accepted by its probe but not by its reader", bytes);
            MemFree(image);
            return false;
        }
        // The caller has nowhere to put a palette, so the pixels are expanded to direct colour.
        if (paletted && !palette) {
            outFormat = ImgPalHasAlpha((const u32*)imagePalette) ? GR_FORMAT_A8R8G8B8 : GR_FORMAT_R8G8B8;
            void** expanded = ImgMemAlloc(outFormat, &fileDims, 0, nullptr);
            if (!ImgBltFindConverter(outFormat, fileFormat, 0))
                GrPerfReportConversion(__FILE__, __LINE__, "Depalettize()", outFormat, fileFormat, 0);
            ImgBltImage(expanded, nullptr, outFormat, nullptr, image, (const u32*)imagePalette, fileFormat, nullptr,
                        &fileDims, fileLevels, 0, nullptr);
            // Freed only after the conversion, because imagePalette points into this block; the
            // pointer is cleared below for the same reason.
            MemFree(image);
            image = expanded;
            imagePalette = nullptr;
        }
    }
    // From here the caller owns the block and frees it with GrImageFree. The palette is part of it
    // and must not be freed separately.
    if (bits) {
        *bits = image;
        if (palette)
            *palette = imagePalette;
    }
    PutOutputs(format, dims, levels, outFormat, fileDims, fileLevels);
    return true;
}

// The outputs are reset here too, since a failed open returns before GrImageReadMemory could do
// it.
bool GrImageReadFile(const char16_t* path, void** bits, void** palette, u32* format, u32 dims[2], u32* levels) {
    ASSERT(bits || !palette);
    ResetOutputs(bits, palette, format, dims, levels);
    HFile file = FileOpen(path, FILE_OPEN_READ, nullptr);
    if (!file)
        return false;
    u32 bytes = 0;
    void* data = FileLock(file, &bytes);
    // Decoding goes into a block of its own, so the file can be unlocked and closed right after,
    // on success and failure alike.
    const bool ok = GrImageReadMemory(bytes, data, bits, palette, format, dims, levels);
    FileUnlock(file, data);
    HandleClose(file);
    return ok;
}

// With faceBits null only the probe runs, which answers whether the data is a usable cube map and
// gives its format, size and levels.
bool GrImageReadCubeMemory(u32 bytes, const void* data, void** faceBits, u32* format, u32 dims[2], u32* levels) {
    ResetOutputs(faceBits, nullptr, format, dims, levels);
    if (!bytes || !data)
        return false;
    u32 fileFormat, fileLevels, kind;
    Coord2u fileDims;
    // A cube's faces are square: the back ends make a cube of one edge and write every face into
    // surfaces of that edge.
    if (!ImgDdsProbe(data, bytes, &fileFormat, &fileDims, &fileLevels, &kind) || kind != IMG_DDS_CUBE ||
        fileDims.x != fileDims.y)
        return false;
    if (faceBits) {
        // Holds the full chain for each face even if the file has fewer levels; the level count
        // returned is the file's.
        void** cube = ImgMemAllocCube(fileFormat, &fileDims, 0);
        if (!ImgDdsReadCube(data, bytes, fileFormat, &fileDims, fileLevels, cube)) {
            // The outputs still hold their reset values here, as the block and the image data are
            // handed out only after a successful read.
            MemFree(cube);
            return false;
        }
        *faceBits = cube;
    }
    PutOutputs(format, dims, levels, fileFormat, fileDims, fileLevels);
    return true;
}

bool GrImageWriteMemory(TArray<u8>* fileData, const char16_t* nameOrExtension, const void* bits, const void* palette,
                        u32 format, const u32 dims[2], u32 maxLevels) {
    return GrImageEncodeByName(fileData, nameOrExtension, bits, palette, format, dims, maxLevels);
}

// Encodes completely in memory before touching the path, so an unknown extension or a refusing
// writer leaves an existing file as it was. The path itself also serves to choose the writer.
bool GrImageWriteFile(const char16_t* path, const void* bits, const void* palette, u32 format, const u32 dims[2],
                      u32 maxLevels) {
    ASSERT(palette || !(ImgFmtClassify(format) & IMG_FMT_PALETTED));
    TArray<u8> encoded(65536);
    if (!GrImageEncodeByName(&encoded, path, bits, palette, format, dims, maxLevels))
        return false;
    if (ExtractArchiveFileId(path, nullptr)) {  // archive files are replaced by the archive's commit
        HFile file = FileOpen(path, FILE_OPEN_WRITE, nullptr);
        if (!file)
            return false;
        FileWrite(file, encoded.Ptr(), encoded.Count());
        HandleClose(file);
        return true;
    }
    if (!OsFileWriteReplace(path, encoded.Ptr(), encoded.Count())) {
        LogMsgW(LOG_ERROR, u"Image file %s could not be written", path);
        return false;
    }
    return true;
}

// The length is tested first so that the four-byte compare stays inside the data. When 0 is
// returned here, out and state have not been touched; otherwise the same state pointer must be
// passed again on the next step.
int GrImageQtexStep(u32 bytes, const void* data, TArray<u8>* out, QtexBloatState** state) {
    if (bytes <= 3 || !data || std::memcmp(data, "QTEX", 4))
        return 0;
    return ImgQtexBloat(bytes, data, out, state);
}
