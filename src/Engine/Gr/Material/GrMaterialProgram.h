// Material programs and named material constants: compiled vertex and pixel programs that
// program materials use per pass, and the program-wide ids of the names of their constant
// registers.
//
//   Programs    GrMaterialProgramCreate, IGrMaterialProgramFromHandle, CIGrMaterialProgram
//   Constants   GrMatConstRegister, GrMatConstGetName, GrMatConstGetId
//   Callbacks   DdiShaderGetInfo8, DdiShaderGetInfo9 (core callback slots 27, 28); GrMatConstRegister
//               and GrMatConstGetName are slots 24 and 25
//   Tests       IGrMaterialProgramGetCacheCount, IGrMatConstGetRegisterCount
//
// Programs are unique by kind and code bytes, constant-name lists by their names in order: an
// equal creation returns the kept object with one more reference. Constant ids are 0, 1, 2, ...
// in order of first registration and never change during a run. Game thread only, no locks (the
// callbacks run inside the game thread's queue flush).
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/Hash.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/GrId.h"

constexpr u32 GR_HANDLE_KEY_MATERIAL_PROGRAM = HandleKey("grmp");

constexpr u32 GR_PROGRAM_PIXEL  = 0;  // program kind; any other value is a vertex program
constexpr u32 GR_PROGRAM_VERTEX = 1;

class CIGrMatConstList;

// One program: a copy of the code, its kind and its constant names (register i is name i).
// Kind DDI_ID_PIXEL_PROGRAM (m_type 8) or DDI_ID_VERTEX_PROGRAM (9); m_id is its DDI id.
class CIGrMaterialProgram : public CIGrIdObject {
public:
    CIGrMaterialProgram(u32 kind, u32 bytes, const void* code, CIGrMatConstList* constants, u32 hash);
    ~CIGrMaterialProgram() override;  // leaves the cache, releases the list and the DDI id

    u32                 CodeBytes() const { return m_code.Count(); }
    const void*         Code() const { return m_code.Ptr(); }
    u32                 ConstantCount() const;
    const char* const*  ConstantNames() const;  // null without names

    TArray<u8>                    m_code;
    u32                           m_kind;       // 0 pixel, non-zero vertex (the caller's value)
    CIGrMatConstList*             m_constants;  // one reference, or null
    THashLink<CIGrMaterialProgram> m_hashLink;
};

// Asserts "size" (bytes non-zero), "data", "!constantCount || constants" and
// "PropIsInteractive()". Kind 0 is a pixel program, any other a vertex program. An equal program
// (same kind, same code bytes) is returned instead of a new one and keeps its own constant list.
HGrMaterialProgram GrMaterialProgramCreate(u32 kind, u32 bytes, const void* code, u32 constantCount,
                                           const char* const* constantNames);
// The program behind a handle, without a new reference. Asserts the 'grmp' key and "ptr"; a
// program of the other id kind (DDI_ID_PIXEL_PROGRAM / DDI_ID_VERTEX_PROGRAM) logs "Unexpected
// type on id object.  Expected %u, got %u.\n" and asserts "ptr->m_type == type".
CIGrMaterialProgram* IGrMaterialProgramFromHandle(HGrMaterialProgram program, u32 idKind);

// The id of a constant name; a new name gets the next id with registerCount registers. A known
// name with another count logs "Constant %s already specified as %u registers not %u." (Error)
// and keeps the smaller count. Asserts "name".
u32         GrMatConstRegister(const char* name, u32 registerCount);
const char* GrMatConstGetName(u32 id);  // "" for an id never given
u32         GrMatConstGetId(const char* name);  // GrMatConstRegister(name, 1)

// Core callbacks: code size and pointer, constant count and names (0 and null without names) of
// a pixel (8) or vertex (9) program by DDI id; a wrong id ends in the id lookup's assertion.
void DdiShaderGetInfo8(u32 programId, u32* codeBytes, const void** code, u32* constantCount,
                       const char* const** constantNames);
void DdiShaderGetInfo9(u32 programId, u32* codeBytes, const void** code, u32* constantCount,
                       const char* const** constantNames);

// For tests: live programs and live constant-name lists in their caches; the register count
// kept for a constant id (0 for an id never given).
void IGrMaterialProgramGetCacheCount(u32* programs, u32* constantLists);
u32  IGrMatConstGetRegisterCount(u32 id);
