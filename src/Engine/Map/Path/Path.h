// Path data: the walkable planes of a loaded map as trapezoid maps with their point-location
// structures and portals, the obstacle circles, and the straight walks over them.
//
//   PathState, PathStaticData      the loaded path data and the scratch its queries reuse
//   PathInstall                    the path layer's row and procedures in the map core
//   PathCreate, PathImport, PathDestroy, PathIsChecksumValid
//   FindTrapezoid, FindBufferTrapezoid, PathLocatePoint          point location
//   PathPointInTrapezoid, PathTrapezoidDistSq
//   PathBuildObstacles, PathWriteObstacles, PathReadObstacles    the obstacle grid
//   PathPointInObstacle, PathFindObstacle
//   PathWalkDir                    a straight walk, single or sliding along walls
//   PathFindPath, PathBuildWaypoints   a walking route and the corners it bends around
//   PathGetProp, PathGetPropPlane, PathSetPlaneEnabled, PathIsPointClear, PathIsPointOnMap,
//   PathFloodTiles, PathFillTileMap    the path interface the map core calls
//   PathToggleDebugModel, PathCollectDebugModel   the walls and obstacles drawn for debugging
//
// Coordinates are map units: x grows to the right, y upward ("top" is the larger y). Plane 0 is
// the ground; every further plane is one walkable layer of a prop. The Bloated byte form is the
// one the path bloat writes and PathImport reads: a 12-byte header, then tagged records (the map
// data record envelope) in a fixed order; it is downloaded or rebuilt map data, so every count,
// index and float is checked before use and damaged data fails the import with one Error line.
// Queries run on the game thread and allocate nothing in the steady state.
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/IdCache.h"
#include "Base/Rtl/MathVec.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/PriQ.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Map/Services/AgentPoint.h"
#include "Engine/Map/Services/MsProgress.h"
#include "Engine/Map/Zones/ZnPlacement.h"

#include <memory>
#include <unordered_map>
#include <vector>

// ---- Bloated form -----------------------------------------------------------------------------
constexpr u32 PATH_HEADER_MAGIC        = 0xEEFE704C;
constexpr u32 PATH_HEADER_VERSION      = 12;
constexpr u32 PATH_SEQUENCE_FAST_SAVE  = 0xFFFFFFFF;
constexpr u32 PATH_HEADER_BYTES        = 12;

constexpr u32 PATH_TAG_MAP_HEADER      = 0;
constexpr u32 PATH_TAG_VERTICES        = 1;
constexpr u32 PATH_TAG_TRAPEZOIDS      = 2;
constexpr u32 PATH_TAG_ROOT            = 3;
constexpr u32 PATH_TAG_X_NODES         = 4;
constexpr u32 PATH_TAG_Y_NODES         = 5;
constexpr u32 PATH_TAG_SINK_NODES      = 6;
constexpr u32 PATH_TAG_START_POINTS    = 7;
constexpr u32 PATH_TAG_MAPS            = 8;
constexpr u32 PATH_TAG_PORTALS         = 9;
constexpr u32 PATH_TAG_TRAPEZOID_LISTS = 10;
constexpr u32 PATH_TAG_SEED_POINTS     = 11;
constexpr u32 PATH_TAG_PROPS           = 12;
constexpr u32 PATH_TAG_OBSTACLES       = 13;
constexpr u32 PATH_TAG_CHECKSUM        = 14;
constexpr u32 PATH_TAG_END             = 255;

constexpr u32 PATH_TRAPEZOID_NONE      = 0xFFFFFFFF;
constexpr u32 PATH_NODE_NONE           = 0xFFFFFFFF;
constexpr u32 PATH_FIRST_Y_NODE_INDEX  = 0x40000000;
constexpr u32 PATH_FIRST_SINK_NODE_INDEX = 0x80000000;
constexpr u16 PATH_PORTAL_NONE         = 0xFFFF;
constexpr u8  PATH_PORTAL_CLOSED       = 4;
constexpr u32 PATH_PORTAL_MAX_TRAPEZOIDS = 1024;  // a portal's run is shorter

constexpr u32 PATH_ENTRY_BYTES_TRAPEZOID = 44;
constexpr u32 PATH_ENTRY_BYTES_X_NODE    = 16;
constexpr u32 PATH_ENTRY_BYTES_Y_NODE    = 12;
constexpr u32 PATH_ENTRY_BYTES_PORTAL    = 9;

// ---- Run-time data --------------------------------------------------------------------------------
struct PathPortal;

// A walkable region between two horizontal lines and two side segments.
struct PathTrapezoid {
    u32            id;        // unique over all planes, 0, 1, ... in load order
    PathTrapezoid* above[2];  // neighbours across the top line, left one first; [1] only when two
    PathTrapezoid* below[2];  // across the bottom line
    u16            portalLeft;   // index in the plane's portals, or PATH_PORTAL_NONE
    u16            portalRight;
    f32            xLeftTop, xRightTop, yTop;
    f32            xLeftBottom, xRightBottom, yBottom;
};

enum PathNodeType : u32 { PATH_X_NODE = 0, PATH_Y_NODE = 1, PATH_SINK_NODE = 2 };

// The point-location structure: a directed acyclic graph whose every path ends in a sink.
struct PathNode {
    u32 type;  // PathNodeType
    u32 id;    // unique over all planes, 1, 2, ...
};
// A segment test, directed from its upper end down: child 0 left of it, child 1 right.
struct PathXNode : PathNode {
    float2    start;
    float2    dir;
    PathNode* child[2];
};
// A point test: child 0 above the point, child 1 below.
struct PathYNode : PathNode {
    float2    point;
    PathNode* child[2];
};
struct PathSinkNode : PathNode {
    PathTrapezoid* trapezoid;
};

// One side of a portal; the matching side lies on plane pairMap.
struct PathPortal {
    u16             map;
    u16             pairMap;
    u8              flags;  // PATH_PORTAL_CLOSED: the search never crosses it
    PathPortal*     pair;   // null when the data holds no partner
    u32             trapezoidCount;
    PathTrapezoid** trapezoids;  // a run of the plane's trapezoid lists
};

// One plane. The arrays are sized once by the plane's header and never grow, so the pointers
// between them stay valid.
struct PathPlane {
    u32                         propIndex = 0;
    u32                         propLayer = 0;
    std::vector<float2>         seedPoints;
    std::vector<PathTrapezoid>  trapezoids;
    std::vector<PathSinkNode>   sinkNodes;
    std::vector<PathXNode>      xNodes;
    std::vector<PathYNode>      yNodes;
    std::vector<PathTrapezoid*> trapezoidLists;
    std::vector<PathPortal>     portals;
    PathNode*                   root = nullptr;
    std::vector<float2>         vertices;
};

// The obstacle circles bucketed into 1024-unit cells over the map rectangle, row 0 at its top
// edge; a circle that overlaps several cells is stored once per cell.
struct PathObstacleCircle {
    f32 x, y, radius;
};
struct PathObstacleCell {
    u32                       count;
    const PathObstacleCircle* first;
};
struct PathObstacleGrid {
    u32                             cellsAcross = 0;
    u32                             cellsDown   = 0;
    std::vector<PathObstacleCell>   cells;
    std::vector<PathObstacleCircle> circles;
};
constexpr f32 PATH_OBSTACLE_CELL = 1024.0f;
// What the Bloated form can hold.
constexpr u32 PATH_OBSTACLE_MAX_PER_CELL = 255;
constexpr u32 PATH_OBSTACLE_MAX_CIRCLES  = 65535;
constexpr u32 PATH_OBSTACLE_MAX_CELLS    = 65535;  // across or down

class PathStaticData final : public CRefObject {
public:
    u32                          guid[4] = {};
    std::vector<PathPlane>       map;
    PathObstacleGrid             obstacles;
    std::unordered_map<u32, u32> propTable;  // (propIndex << 16) | propLayer -> plane
    std::vector<float2>          startPoints;
    u32                          trapezoidTotal   = 0;
    u32                          checksumMismatch = 0;
};

constexpr u32 PATH_PLANE_DISABLED = 1;  // plane flag: no portal leads onto the plane

// A trapezoid of the running search, entered at a crossing point of its boundary.
struct PathSearchNode {
    u32             closed = 0;  // taken out of the open queue
    f32             g      = 0;  // route length from the start to point
    TPriorityF32    priority;    // -f: the smallest f comes out first
    AgentPoint      point{};     // the crossing point, with the trapezoid as location
    PathSearchNode* parent = nullptr;
    PathSearchNode* next   = nullptr;  // the chain forward, once the route is known
};

// A portal the route passes, remembered until the leg that crosses it is written.
struct PathCrossing {
    float2               top;
    float2               delta;  // to the bottom point
    u32                  plane;  // entered
    const PathTrapezoid* trapezoid;
};

struct PathState {
    PathStaticData*                staticData = nullptr;  // owned
    std::vector<u32>               planeFlags;            // one per plane
    IdCache                        nodeCache;             // node ids the tolerant search expanded
    std::vector<const PathNode*>   stack;                 // point-location stack
    // The search's scratch, empty between searches: a node slot per trapezoid id, the open
    // queue, the nodes of the running search and the pool they return to, the crossings.
    std::vector<PathSearchNode*>                 nodeSlots;
    TPriQ<PathSearchNode, TPriorityF32>          open{LINK_OFFSET(PathSearchNode, priority)};
    std::vector<PathSearchNode*>                 nodeList;
    std::vector<PathSearchNode*>                 nodePool;
    std::vector<std::unique_ptr<PathSearchNode>> nodeStore;
    std::vector<PathCrossing>                    crossings;
    HGrModel                                     debugModel = nullptr;  // the walls and obstacles shown
};

// The path chunk kind's row of the map core (create, Bloated load, destroy) and the map's path
// procedures; the program's start calls it once, before any map loads.
void PathInstall();

// ---- Creation and import ----------------------------------------------------------------------
// An empty path (no planes) keeping the start points; asserts "!startCount || startPoints".
PathState* PathCreate(const u32 guid[4], u32 startCount, const float2* startPoints);
// The Bloated data as a PathState, or null with an Error line for damaged data. progress may
// be null. Asserts "bloatData || !bloatDataLength".
PathState* PathImport(const u32 guid[4], const void* bloatData, u32 bloatDataLength, MsProgress* progress);
void       PathDestroy(PathState* path);  // asserts "path"
u32        PathIsChecksumValid(const PathState* path);

// ---- Point location -----------------------------------------------------------------------------
constexpr f32 PATH_BUFFER_DISTANCE = 50.0f;  // the tolerant search's reach

const PathTrapezoid* FindTrapezoid(PathState* path, const AgentPoint* point);
const PathTrapezoid* FindBufferTrapezoid(PathState* path, const AgentPoint* point);
// out: the point on its trapezoid, moved onto the nearest walkable spot within 50 units, or the
// point itself with a null location (and a null result) when none is that near.
const PathTrapezoid* PathLocatePoint(PathState* path, const AgentPoint* point, AgentPoint* out);
u32 PathPointInTrapezoid(const float2* point, const PathTrapezoid* trapezoid);  // sides count as inside
f32 PathTrapezoidDistSq(const float2* point, const PathTrapezoid* trapezoid);

// ---- Obstacles --------------------------------------------------------------------------------------
// Fills grid from the placements over mapRect {x0, y0, x1, y1}; placements of radius 0 are
// ignored, negative or non-finite radii skipped with an Error line. False (grid emptied, Error
// line) for a grid beyond what the Bloated form holds or an invalid map rectangle.
bool PathBuildObstacles(const float mapRect[4], const ZnPlacement* placements, u32 count, PathObstacleGrid* grid);
void PathWriteObstacles(const PathObstacleGrid* grid, std::vector<u8>* out);  // the record's body
// Reads a record body at *cursor (moved past it); false for data that ends early or breaks the
// grid's rules (a cell's circles past the end, a non-finite circle or a negative radius).
bool PathReadObstacles(PathObstacleGrid* grid, const u8** cursor, const u8* end);
u32  PathPointInObstacle(const PathObstacleGrid* grid, const float mapRect[4], const float2* point);
// The multiple of dir at which a circle of radius moving from start first touches an obstacle
// in the cells of clipRect; +infinity when none, with the obstacle's centre and radius.
f32 PathFindObstacle(const PathState* path, const float mapRect[4], const float2* start, const float2* dir,
                     f32 radius, const float clipRect[4], float2* obstacleCenter, f32* obstacleRadius);

// ---- Straight walks -------------------------------------------------------------------------------
constexpr u32 PATH_WALK_SLIDE  = 0;
constexpr u32 PATH_WALK_SINGLE = 1;
constexpr u32 PATH_WALK_LIMIT  = 500;  // trapezoid changes per walk, walk-and-slide rounds, slide segments

// Walks from start along dir (a unit vector) for distance, writing at most maxCount waypoints
// with their planes: mode PATH_WALK_SINGLE stops at the first wall, PATH_WALK_SLIDE follows walls
// and resumes the direction where they turn away. 1 with *pathCount set, or 0 with *pathCount 0
// when a loop limit ends the walk.
u32 PathWalkDir(PathState* path, const AgentPoint* start, const float2* dir, f32 distance, u32 mode, u32 maxCount,
                u32* pathCount, AgentPoint* pathArray);

// ---- Routes ----------------------------------------------------------------------------------------
constexpr u32 PATH_WAYPOINT_STEPS = 3000;  // steps of the corner finder before it gives up

// A walking route from start to goal: at most maxCount waypoints, the last the goal (moved onto
// walkable space) or the best point reachable within maxCost; 0 when the start is not on the path.
void PathFindPath(PathState* path, const AgentPoint* start, const AgentPoint* goal, f32 maxCost, u32 maxCount,
                  u32* pathCount, AgentPoint* pathArray);
// The waypoints along the search's node chain (linked forward) from start to end, both with
// their trapezoids; the start itself is not written.
void PathBuildWaypoints(PathState* path, const AgentPoint* start, const AgentPoint* end, u32 maxCount,
                        u32* pathCount, AgentPoint* pathArray);

// ---- Interface --------------------------------------------------------------------------------------
// The prop and layer of a plane (0xFFFFFFFF both for the ground). A plane past the last (it comes
// from server messages) is logged and answers as the ground.
void PathGetProp(const PathState* path, u32 plane, u32* propIndex, u32* propLayer);
u32  PathGetPropPlane(const PathState* path, u32 propIndex, u32 propLayer);  // 0: none
void PathSetPlaneEnabled(PathState* path, u32 plane, bool enabled);         // asserts "index < m_count"
u32  PathIsPointClear(PathState* path, const float mapRect[4], const AgentPoint* point);
u32  PathIsPointOnMap(PathState* path, const AgentPoint* point);
// The ground's walkable tiles (96 units, from the map rectangle's top-left corner): 0 walkable, 1 not.
void PathFloodTiles(PathState* path, u32 tileDims[2], std::vector<u8>* tileMap);
// Clears the tiles of tileMap (columns x rows, origin at the map's left x and top y) that a
// trapezoid of the ground covers; tiles outside the map are never written.
void PathFillTileMap(const PathState* path, float originX, float originY, const u32 dims[2], u8* tiles);

// The debug view: walls of the ground as quads 100 units above and below it, the obstacles as
// rings, in one model of the ARGB colour. A second toggle removes it; a path without planes
// makes none.
constexpr u32 PATH_DEBUG_COLOUR = 0x60FF0000;  // the game view's debug command
void PathToggleDebugModel(PathState* path, u32 argbColour);
void PathCollectDebugModel(const PathState* path, std::vector<HGrModel>* models);
// The wall segments of one trapezoid, as point pairs, in the order the debug view draws them.
void PathDebugWallSegments(const PathTrapezoid* t, std::vector<float2>* pairs);
