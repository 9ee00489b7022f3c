/*
 * Defines ConstTxtEmbGetStringTable with a null pointer as its result.
 */
#include "Const/ConstTxtEmbTable.h"

const void* ConstTxtEmbGetStringTable() {
    return nullptr;
}
