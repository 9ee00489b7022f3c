// Material programs and their constant-name lists, each kept unique by content, and the core
// callbacks that hand a program's code and names to the back ends.
#include "Engine/Gr/Material/GrMaterialProgram.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/HashKey.h"
#include "Base/Rtl/Prop.h"

#include <cstring>

// Names copied into one block, in register order; equal lists are one object.
class CIGrMatConstList : public CRefObject {
public:
    ~CIGrMatConstList() override;

    // The count is tested first, then the names in register order, so the same names in another
    // order make a different list: {"a", "b"} does not equal {"b", "a"}.
    bool Equals(u32 count, const char* const* names) const {
        if (count != m_names.Count())
            return false;
        for (u32 i = 0; i < count; ++i)
            if (std::strcmp(m_names[i], names[i]) != 0)
                return false;
        return true;
    }

    // m_names points into this block, so it must not be resized once those pointers are set.
    TArray<char>               m_text;   // every name with its terminator
    TArray<const char*>        m_names;  // into m_text
    THashLink<CIGrMatConstList> m_hashLink;
};

namespace {

struct Caches {
    // Neither table takes a reference. An entry stays only as long as its users hold it, and each
    // object's destructor unlinks it.
    THash<CIGrMaterialProgram> programs{LINK_OFFSET(CIGrMaterialProgram, m_hashLink), 8};
    THash<CIGrMatConstList>    lists{LINK_OFFSET(CIGrMatConstList, m_hashLink), 8};
};

Caches& TheCaches() {
    // Never destroyed: programs that handles still hold at exit leave it safely.
    static Caches* caches = new Caches;
    return *caches;
}

// Non-zero kinds all fold into one id kind, so kinds 1 and 5 with the same code share one program.
// Comparisons therefore use the id kind, not the caller's value.
u32 IdKind(u32 kind) {
    return kind ? DDI_ID_VERTEX_PROGRAM : DDI_ID_PIXEL_PROGRAM;
}

// The code's hash fills the top 32 bits and the id kind the low ones, so the same bytes used as a
// pixel and as a vertex program give different keys.
u32 ProgramHash(u32 idKind, u32 bytes, const void* code) {
    const u64 key = (u64)BlockHash(code, bytes) << 32 | idKind;
    return HashKey64(&key);
}

// Each step mixes the hash so far with the next name's hash, which makes the result depend on the
// order of the names, as Equals does.
u32 ListHash(u32 count, const char* const* names) {
    u32 h = HASH_KEY_SEED;
    for (u32 i = 0; i < count; ++i) {
        const u64 key = (u64)h << 32 | StrHash(names[i]);
        h             = HashKey64(&key);
    }
    return h;
}

// The kept list with these names, or a new one; one reference for the caller either way.
CIGrMatConstList* FindOrMakeList(u32 count, const char* const* names) {
    THash<CIGrMatConstList>& cache = TheCaches().lists;
    const u32                hash  = ListHash(count, names);
    // An equal hash only picks candidates; the names themselves decide.
    for (CIGrMatConstList* list = cache.FindHash(hash); list; list = cache.NextHash(list)) {
        if (list->Equals(count, names)) {
            list->AddRef();
            return list;
        }
    }
    auto* list = new CIGrMatConstList;
    u32   total = 0;
    for (u32 i = 0; i < count; ++i) {
        ASSERT(names[i]);
        // One byte more per name for its terminator: "ab" and "c" need 3 + 2 = 5 bytes.
        total += (u32)std::strlen(names[i]) + 1;
    }
    // The text gets its full size before any pointer into it is stored, so the copying below never
    // moves it.
    list->m_text.SetCount(total);
    list->m_names.SetCount(count);
    char* at = list->m_text.Ptr();
    for (u32 i = 0; i < count; ++i) {
        const size_t chars = std::strlen(names[i]) + 1;
        std::memcpy(at, names[i], chars);
        list->m_names[i] = at;
        at += chars;
    }
    cache.Add(list, hash);
    list->AddRef();
    return list;
}

void GetInfo(u32 idKind, u32 programId, u32* codeBytes, const void** code, u32* constantCount,
             const char* const** constantNames) {
    // The results point into the program and no reference is taken, so they are good only while
    // the program lives.
    auto* program  = static_cast<CIGrMaterialProgram*>(IGrIdLookup(idKind, programId));
    *codeBytes     = program->CodeBytes();
    *code          = program->Code();
    *constantCount = program->ConstantCount();
    *constantNames = program->ConstantNames();
}

}  // namespace

CIGrMatConstList::~CIGrMatConstList() {
    if (m_hashLink.IsLinked())
        TheCaches().lists.Unlink(this);
}

// Takes over the caller's reference on the list instead of adding one; the destructor gives it
// back. The code is copied, so the caller's buffer may go afterwards. hash must be ProgramHash of
// the same kind and bytes, or later lookups miss this program.
CIGrMaterialProgram::CIGrMaterialProgram(u32 kind, u32 bytes, const void* code, CIGrMatConstList* constants,
                                         u32 hash)
    : CIGrIdObject(IdKind(kind)), m_kind(kind), m_constants(constants) {
    m_code.SetCount(bytes);
    std::memcpy(m_code.Ptr(), code, bytes);
    TheCaches().programs.Add(this, hash);
}

CIGrMaterialProgram::~CIGrMaterialProgram() {
    // No link test is needed here, because the constructor always adds the program to the table.
    TheCaches().programs.Unlink(this);
    if (m_constants)
        m_constants->Release();
}

u32 CIGrMaterialProgram::ConstantCount() const {
    return m_constants ? m_constants->m_names.Count() : 0;
}

const char* const* CIGrMaterialProgram::ConstantNames() const {
    return m_constants ? m_constants->m_names.Ptr() : nullptr;
}

HGrMaterialProgram GrMaterialProgramCreate(u32 kind, u32 bytes, const void* code, u32 constantCount,
                                           const char* const* constantNames) {
    ASSERT_MSG(bytes, "size");
    ASSERT_MSG(code, "data");
    ASSERT_MSG(!constantCount || constantNames, "!constantCount || constants");
    ASSERT(PropIsInteractive());

    // The list is found or made before the program is looked up. Its one reference then has two
    // ways to go: into a new program, or released when an equal program is already kept.
    CIGrMatConstList* constants = constantCount ? FindOrMakeList(constantCount, constantNames) : nullptr;

    const u32                   idKind  = IdKind(kind);
    const u32                   hash    = ProgramHash(idKind, bytes, code);
    THash<CIGrMaterialProgram>& cache   = TheCaches().programs;
    CIGrMaterialProgram*        program = cache.FindHash(hash);
    for (; program; program = cache.NextHash(program)) {
        // The sizes are compared before the bytes, so memcmp never reads past the end of the
        // shorter code.
        if (program->m_type == idKind && program->CodeBytes() == bytes &&
            std::memcmp(program->Code(), code, bytes) == 0)
            break;
    }
    if (program) {
        // The kept program keeps its own list.
        if (constants)
            constants->Release();
    } else {
        program = new CIGrMaterialProgram(kind, bytes, code, constants, hash);
    }
    // No reference is held on the program here besides the handle's own, so a new program lives as
    // long as its handles and other holders do.
    return (HGrMaterialProgram)HandleCreate(program, "HGrMaterialProgram", GR_HANDLE_KEY_MATERIAL_PROGRAM, nullptr,
                                            nullptr);
}

CIGrMaterialProgram* IGrMaterialProgramFromHandle(HGrMaterialProgram program, u32 idKind) {
    ASSERT(idKind == DDI_ID_PIXEL_PROGRAM || idKind == DDI_ID_VERTEX_PROGRAM);
    return static_cast<CIGrMaterialProgram*>(IGrIdFromHandle(program, GR_HANDLE_KEY_MATERIAL_PROGRAM, idKind));
}

void DdiShaderGetInfo8(u32 programId, u32* codeBytes, const void** code, u32* constantCount,
                       const char* const** constantNames) {
    GetInfo(DDI_ID_PIXEL_PROGRAM, programId, codeBytes, code, constantCount, constantNames);
}

void DdiShaderGetInfo9(u32 programId, u32* codeBytes, const void** code, u32* constantCount,
                       const char* const** constantNames) {
    GetInfo(DDI_ID_VERTEX_PROGRAM, programId, codeBytes, code, constantCount, constantNames);
}

void IGrMaterialProgramGetCacheCount(u32* programs, u32* constantLists) {
    *programs      = TheCaches().programs.Count();
    *constantLists = TheCaches().lists.Count();
}
