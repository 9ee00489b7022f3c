/*
 * Finds built-in shader records by exact, case-sensitive name, walking a table from its start to
 * the closing record whose name is null; an unknown name yields null.
 */
#include "Engine/Services/PostProc/PostProcShaderData.h"

#include <cstring>

const PostProcShaderMaterial* PostProcShaderFindMaterial(const char* name) {
    for (const PostProcShaderMaterial* m = g_postProcShaderMaterials; m->name; ++m)
        if (!std::strcmp(m->name, name))
            return m;
    return nullptr;
}

const PostProcShaderProgram* PostProcShaderFindProgram(const char* name) {
    for (const PostProcShaderProgram* p = g_postProcShaderPrograms; p->name; ++p)
        if (!std::strcmp(p->name, name))
            return p;
    return nullptr;
}
