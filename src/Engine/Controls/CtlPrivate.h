// Inside the controls (the engine's and the game's): the object a class keeps in its frame's class
// slot, and the character arrays of coded and decoded texts.
#pragma once

#include "Base/Os/Err.h"
#include "Base/Os/Mem.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Str.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Gr/Gr.h"

#include <new>

// The object of the class slot, or null before creation and after destruction.
template <class T>
T* CtlSlot(const FrameMsgHdr* hdr) {
    return hdr->param ? (T*)*hdr->param : nullptr;
}

// A value-initialised T in the empty slot (FRAME_MSG_CREATE), its block tagged with the caller's
// file and line.
template <class T>
T* CtlSlotNew(const FrameMsgHdr* hdr, const char* file = __builtin_FILE(), u32 line = __builtin_LINE()) {
    ASSERT_MSG(hdr->param && !*hdr->param, "!*hdr.param");
    T* obj = new (MemAlloc(sizeof(T), 0, file, line)) T();
    *hdr->param = obj;
    return obj;
}

// Destroys and frees the slot's object, if there is one, and empties the slot (FRAME_MSG_DESTROY).
template <class T>
void CtlSlotDelete(const FrameMsgHdr* hdr) {
    T* obj = CtlSlot<T>(hdr);
    if (!obj)
        return;
    obj->~T();
    MemFree(obj);
    *hdr->param = nullptr;
}

// text with its terminator into the array, which it replaces.
inline void CtlTextAssign(TArray<char16_t>* array, const char16_t* text) {
    array->Clear();
    array->Append(text, StrLen(text) + 1);
}

// The same for a text that may be null (an empty text then).
inline void CtlTextCopyOut(TArray<char16_t>* out, const char16_t* text) {
    out->Clear();
    if (text)
        out->Append(text, StrLen(text));
    out->Add(0);
}

// The content layer of the controls' texts, and the mark of a coded text not decoded yet.
constexpr u32 CTL_LAYER_TEXT     = 6;
constexpr u32 CTL_LAYER_TEXT_BIT = 1u << CTL_LAYER_TEXT;
constexpr u32 CTL_NOT_DECODED    = 0xFFFFFFFF;

// Whether the key names a frame's letter or digit as its mnemonic (the character after the
// first '_', upper-cased for a to z, when a digit or letter); 0 when it has none.
u32 CtlMnemonicKey(const char16_t* label);

// Sorts count pointers in place by follows(a, b, param) != 0 when a must come after b: a
// quicksort that is not stable (middle element as pivot, ranges on an explicit stack of 32, the
// larger range kept for later). The scans never leave their range and a partition that splits
// nothing ends its range, so a predicate that is no strict order still ends in a permutation.
using CtlFollowsProc = int (*)(const void* a, const void* b, void* param);
void CtlQuickSort(void** items, u32 count, CtlFollowsProc follows, void* param);

// A flat quad of one colour in a content layer (while the frame rebuilds it).
inline void CtlAddColorQuad(FrameId frameId, const float4& rect, u32 argb, u32 layer, HGrModel* modelOut = nullptr) {
    HGrMaterial material = GrMaterialCreateColor(&argb, 0x20003E0, 0);
    const float2 size{1, 1}, pos{0, 0};
    FrameContentAddQuad(frameId, &rect, material, &size, &pos, layer, modelOut);
    HandleClose(material);
}
