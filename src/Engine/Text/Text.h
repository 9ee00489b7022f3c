// Localised text: the text system of each event context.
//
//   TextContext              the text system's state in property slot PROP_SLOT_TEXT
//   TextSetEmbeddedStrings   gives the active context's text system the embedded string table
//
// Coded strings and their decoding come with the controls and text subsystem; until then the
// context holds only the embedded string table it was given.
#pragma once

#include "Base/Os/Types.h"

struct TextContext {
    u32         strCount;  // entries of the embedded string table; 0 until it is given
    const void* strTable;
};

// Once per context (the main start handler passes CONST_TXTEMB_STRINGS entries); a later call
// with another count asserts "!context->strCount || (context->strCount == count)".
void TextSetEmbeddedStrings(u32 count, const void* table);  // logs the count (Debug)
