// What the path-engine wrapper asks of an outside path engine, by role. An engine library hands
// out its engine through its entry (PeEntryProc), given our error handler; everything else is
// reached through the engine's objects. Positions are in the engine's integer mesh units.
#pragma once

#include "Base/Os/Types.h"

// A point as handed to the engine: x, y and the height value given with every point.
struct PePoint {
    i32 x;
    i32 y;
    i32 height;
};

// A position on the mesh; cell PE_CELL_NONE: the point is not on the mesh.
struct PePosition {
    i32 x;
    i32 y;
    i32 cell;
};

constexpr i32 PE_CELL_NONE = -1;

// Ours, handed to the engine at creation; the engine reports its errors to it.
class IPeErrorHandler {
public:
    virtual ~IPeErrorHandler() = default;
    // The type, the description and the engine's attribute list (name, value, ..., null); 0.
    virtual i32 HandleError(const char* type, const char* description, const char* const* attributes) = 0;
};

class IPeShape {
protected:
    ~IPeShape() = default;
};

class IPeCollision {
public:
    virtual void GetBlockingEdge(i32 edge[4]) = 0;  // x0, y0, x1, y1
    virtual void Release()                   = 0;

protected:
    ~IPeCollision() = default;
};

class IPePath {
public:
    virtual u32               Size()      = 0;
    virtual const PePosition* Positions() = 0;  // Size() positions, start first
    virtual void              Release()   = 0;

protected:
    ~IPePath() = default;
};

// What the wrapper asks for when it smooths a path.
struct PeSmoothing {
    void* context;
    u32   mode;
    u32   option;
    i32   reserved;
    u32   steps;
    f32   tolerance;
    f32   weight;
};

class IPeMesh {
public:
    virtual PePosition PositionFor(const PePoint& point)        = 0;
    virtual f32        HeightAt(const PePosition& position)     = 0;
    virtual void       PrepareCollision(IPeShape* shape, const char* const* options)   = 0;  // first, after a load
    virtual void       PreparePathfinding(IPeShape* shape, const char* const* options) = 0;  // then this
    // The first edge a straight move of the shape from start to (targetX, targetY) runs into;
    // null when the move is free. cell receives the target's cell.
    virtual IPeCollision* FirstCollision(IPeShape* shape, void* context, const PePosition& start, i32 targetX,
                                         i32 targetY, i32* cell)                                            = 0;
    virtual IPePath*      ShortestPath(IPeShape* shape, void* context, const PePosition& start,
                                       const PePosition& end)                                               = 0;
    virtual IPePath*      SmoothPath(IPeShape* shape, IPePath* path, const PeSmoothing& smoothing)          = 0;

protected:
    ~IPeMesh() = default;
};

class IPeEngine {
public:
    virtual IPeShape* MakeShape(u32 vertexCount, const i32* coordinates) = 0;  // x, y pairs
    // A mesh in the named format from data, or null when the engine refuses it.
    virtual IPeMesh* LoadMesh(const char* format, u32 bytes, const void* data, const char* const* options) = 0;
    virtual void     ReleaseAll() = 0;  // every mesh and what was made from it

protected:
    ~IPeEngine() = default;
};

using PeEntryProc = IPeEngine* (*)(IPeErrorHandler* handler);
