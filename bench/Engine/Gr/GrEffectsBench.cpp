// A frame of particle effects and cloth, update and fill. Clouds: 10,000 particles integrated over
// one 16 ms frame (drag and acceleration) and expanded into camera-facing quads. Cloth: a
// 1,000-vertex sheet (40 x 25, locked along its top row) stepped once with 4 relaxation passes over
// its 1,935 edge constraints, then filled with positions, normals and texture coordinates. The
// peers are plain glm loops doing the same integration and expansion (the cloth's with exact
// square roots) into the same vertex layouts. The check prints the counts written.
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/GrCloth.h"
#include "Engine/Gr/GrCloud.h"
#include "Engine/Gr/GrDynamic.h"
#include "Engine/Gr/GrTest.h"
#include "Engine/Gr/Model/GrModel.h"
#include "Engine/Gr/Record/GrRecord.h"
#include "Engine/Gr/Transform/GrTransform.h"

#include "BenchReport.h"

#include <glm/glm.hpp>

#include <string>
#include <vector>

namespace {

// Times one simulation step plus one vertex fill per iteration, for a particle cloud and for a
// cloth sheet, each in an engine version and a glm version. The engine versions create their
// objects under a Device, size the buffers from the object's own counts, then alternate update and
// Fill. The glm versions hold their state in vectors and write the same vertex structs. Both cloth
// runs take mesh and constraints from Sheet. State carries over between iterations, so each step
// starts where the previous one ended.
constexpr u32   PARTICLES = 10000;
constexpr float FRAME     = 0.016f;
constexpr u32   COLUMNS = 40, ROWS = 25;

// Fill writes through a plain pointer using the format from GetFvf, so this struct has to match
// that format byte for byte: 12 bytes of position, 4 of colour and 8 of texture coordinates, 24 in
// all.
struct ParticleVertex {
    float x, y, z;
    u32   color;
    float u, v;
};
struct ClothVertex {
    float x, y, z, nx, ny, nz, u, v;
};

// Holds the recording back end and a device for one benchmark run. Declared first in a benchmark,
// it is destroyed last, after the explicit HandleClose calls on the objects made under it.
struct Device {
    Device() {
        GrRecordInstall(GR_INTERFACE_GLES3);
        GrDeviceResetChoiceForTest();
        device = GrDeviceCreate(GR_INTERFACE_GLES3, 0, nullptr);
        GrTransformIdentity(GR_TRANSFORM_WORLD);
    }
    ~Device() {
        HandleClose(device);
        GrRecordUninstall(GR_INTERFACE_GLES3);
    }
    HGrDevice device;
};

void BM_CloudOurs(benchmark::State& state) {
    Device      device;
    const Vec3  force = {0, 0, 0}, gravity = {0, 0, -9.8f}, velocity = {0, 0, 5};
    const float life[2] = {1e6f, 1e6f}, radius[2] = {0, 2}, zero[2] = {0, 0}, mass[2] = {1, 1};
    HGrCloud    cloud = GrCloudCreate(0, 0.5f, &force, &gravity, 0.3f, life, 0, nullptr, GR_CLOUD_QUAD_GEOMETRY);
    // The interval of 1/10,000 matches the single update of length 1 below, which is what yields
    // PARTICLES particles.
    GrCloudAddEmitter(cloud, 1.0f / PARTICLES, GR_CLOUD_SPHERE, radius, &velocity, zero, zero, radius, mass);
    // The emitter flag is 1 for the filling update only. The timed updates pass 0, so the cloud
    // gains no particles and the buffers sized once below keep fitting.
    const u32 active = 1, idle = 0;
    GrCloudUpdate(cloud, 1, nullptr, 1, &active);  // 10,000 particles
    CIGrDynamic*                dynamic = IGrDynamicFromHandle(cloud);
    // Sized after the emitting update, since the counts depend on the particles present. Four
    // vertices each make 40,000, which 16-bit indices can still address.
    std::vector<ParticleVertex> vertices(dynamic->GetVertexCount());
    std::vector<u16>            indices(dynamic->GetIndexCount());
    GrMatrix                    identity;
    GrMatrixIdentity(&identity);
    for (auto _ : state) {
        GrCloudUpdate(cloud, FRAME, nullptr, 1, &idle);
        u32 result;
        dynamic->Fill((u32)vertices.size(), vertices.data(), dynamic->GetFvf(), (u32)indices.size(), indices.data(),
                      &identity, &identity, &result, 0);
        benchmark::DoNotOptimize(vertices.data());
    }
    state.SetItemsProcessed(state.iterations() * PARTICLES);
    BenchSetCheck(state, std::to_string(vertices.size()) + " vertices");
    HandleClose(cloud);
}

void BM_CloudGlm(benchmark::State& state) {
    struct P {
        glm::vec3 position, velocity, acceleration;
        float     age;
    };
    std::vector<P> particles(PARTICLES);
    // Lays the particles out on a 100 by 100 grid with 0.02 spacing: particle 250 sits at x = 1.0,
    // y = 0.04.
    for (u32 i = 0; i < PARTICLES; ++i)
        particles[i] = {glm::vec3((float)(i % 100) * 0.02f, (float)(i / 100) * 0.02f, 0), glm::vec3(0, 0, 5),
                        glm::vec3(0, 0, -9.8f), 0};
    std::vector<ParticleVertex> vertices(4 * PARTICLES);
    std::vector<u16>            indices(6 * PARTICLES);
    const glm::vec3 corners[4] = {{-0.5f, 0.5f, 0}, {0.5f, 0.5f, 0}, {0.5f, -0.5f, 0}, {-0.5f, -0.5f, 0}};
    const float     uv[8]      = {0, 0, 1, 0, 1, 1, 0, 1};
    const float     k = 0.3f, size = 0.5f;
    for (auto _ : state) {
        for (P& p : particles) {
            p.age += FRAME;
            // Drag opposes the velocity. In the first frame the z speed is 5, so the change is
            // 0.016 * (-9.8 - 0.3 * 5) = -0.1808.
            const glm::vec3 dv = FRAME * (p.acceleration - k * p.velocity);
            // Moves by the mean of the old and new velocity, so it has to run before the velocity
            // is updated. The first frame adds 0.016 * (5 - 0.0904), about 0.0786.
            p.position += FRAME * (p.velocity + dv * 0.5f);
            p.velocity += dv;
        }
        ParticleVertex* out = vertices.data();
        u16*            idx = indices.data();
        for (u32 i = 0; i < PARTICLES; ++i) {
            for (u32 c = 0; c < 4; ++c) {
                const glm::vec3 q = particles[i].position + size * corners[c];
                *out++            = {q.x, q.y, q.z, 0xFFFFFFFF, uv[2 * c], uv[2 * c + 1]};
            }
            // Quad i owns vertices 4i to 4i + 3, at most 39,999, so the cast loses nothing. Quad 2
            // gives triangles 8, 9, 11 and 11, 9, 10, which share the diagonal 9-11.
            const u16 b = (u16)(4 * i);
            *idx++ = b, *idx++ = (u16)(b + 1), *idx++ = (u16)(b + 3), *idx++ = (u16)(b + 3), *idx++ = (u16)(b + 1),
            *idx++ = (u16)(b + 2);
        }
        benchmark::DoNotOptimize(vertices.data());
    }
    state.SetItemsProcessed(state.iterations() * PARTICLES);
    BenchSetCheck(state, std::to_string(vertices.size()) + " vertices");
}

// A flat grid stored row by row, so the vertex at row r and column c has index r * COLUMNS + c and
// the top row is vertices 0 to 39. Each vertex takes five floats. Constraint k joins pairs[2k] and
// pairs[2k + 1] and has rest length lengths[k].
struct Sheet {
    std::vector<float>    vertices;  // position and one texture-coordinate pair
    std::vector<u16>      indices;
    std::vector<u16>      pairs;
    std::vector<float>    lengths;
    Sheet() {
        for (u32 r = 0; r < ROWS; ++r)
            for (u32 c = 0; c < COLUMNS; ++c)
                vertices.insert(vertices.end(), {(float)c, 0, -(float)r, (float)c / COLUMNS, (float)r / ROWS});
        for (u32 r = 0; r + 1 < ROWS; ++r)
            for (u32 c = 0; c + 1 < COLUMNS; ++c) {
                // Corners of one cell: a and b above, d and e below. The first cell has 0, 1, 40
                // and 41 and yields triangles 0, 40, 41 and 0, 41, 1.
                const u16 a = (u16)(r * COLUMNS + c), b = (u16)(a + 1), d = (u16)(a + COLUMNS), e = (u16)(d + 1);
                indices.insert(indices.end(), {a, d, e, a, e, b});
            }
        for (u32 r = 0; r < ROWS; ++r)
            for (u32 c = 0; c < COLUMNS; ++c) {
                const u16 a = (u16)(r * COLUMNS + c);
                // The last column has no right neighbour and the last row none below. That leaves
                // 25 * 39 = 975 horizontal and 24 * 40 = 960 vertical edges, each with the grid
                // spacing of 1 as rest length.
                if (c + 1 < COLUMNS)
                    pairs.insert(pairs.end(), {a, (u16)(a + 1)}), lengths.push_back(1);
                if (r + 1 < ROWS)
                    pairs.insert(pairs.end(), {a, (u16)(a + COLUMNS)}), lengths.push_back(1);
            }
    }
};

void BM_ClothOurs(benchmark::State& state) {
    Device      device;
    const Sheet sheet;
    HGrCloth    cloth = GrClothCreate(1, COLUMNS * ROWS, sheet.vertices.data(), (u32)sheet.indices.size(),
                                      sheet.indices.data(), COLUMNS, nullptr, 1, nullptr, 0, nullptr, 0);
    // The cast views the flat index list as arrays of two, which works because each constraint's
    // two indices are adjacent.
    GrClothSetConstraints(cloth, 0, (u32)sheet.lengths.size(), (const u16 (*)[2])sheet.pairs.data(),
                          sheet.lengths.data());
    const u32   white    = 0xFFFFFFFF;
    HGrMaterial material = GrMaterialCreateColor(&white);
    HGrGeoset   geometry = (HGrGeoset)cloth;
    // GrClothUpdate takes a model, so the cloth is wrapped in one although nothing is drawn.
    HGrModel    model    = GrModelCreate(1, &geometry, &material, nullptr, nullptr);
    GrModelSetTransform(model, 0);
    const Vec3               wind = {0.5f, 2, -9.8f};
    CIGrDynamic*             dynamic = IGrDynamicFromHandle(cloth);
    std::vector<ClothVertex> vertices(dynamic->GetVertexCount());
    std::vector<u16>         indices(dynamic->GetIndexCount());
    GrMatrix                 identity;
    GrMatrixIdentity(&identity);
    for (auto _ : state) {
        GrClothUpdate(cloth, 0.034f, 4, model, 0, &wind, 1);
        u32 result;
        dynamic->Fill((u32)vertices.size(), vertices.data(), dynamic->GetFvf(), (u32)indices.size(), indices.data(),
                      &identity, nullptr, &result, 0);
        benchmark::DoNotOptimize(vertices.data());
    }
    state.SetItemsProcessed(state.iterations() * COLUMNS * ROWS);
    BenchSetCheck(state, std::to_string(vertices.size()) + " vertices");
    // The model goes before the material and cloth it was built from, and all three before the
    // device's destructor runs.
    HandleClose(model);
    HandleClose(material);
    HandleClose(cloth);
}

void BM_ClothGlm(benchmark::State& state) {
    const Sheet            sheet;
    const u32              count = COLUMNS * ROWS;
    std::vector<glm::vec3> cur(count), prev(count), normals(count);
    // Equal current and previous positions mean the sheet starts at rest.
    for (u32 i = 0; i < count; ++i)
        cur[i] = prev[i] = glm::vec3(sheet.vertices[5 * i], sheet.vertices[5 * i + 1], sheet.vertices[5 * i + 2]);
    const std::vector<glm::vec3> locked(cur.begin(), cur.begin() + COLUMNS);
    std::vector<ClothVertex>     vertices(count);
    std::vector<u16>             indices(sheet.indices.size());
    const glm::vec3              wind(0.5f, 2, -9.8f);
    const float                  step2 = 0.0011111113f;
    for (auto _ : state) {
        for (u32 i = 0; i < count; ++i) {
            // Verlet step: the velocity is implied by cur - prev, and step2 plays the part of the
            // squared time step. From rest, z changes by -9.8 * 0.00111, about -0.0109.
            const glm::vec3 next = 2.0f * cur[i] - prev[i] + wind * step2;
            prev[i]              = cur[i];
            cur[i]               = next;
        }
        for (u32 pass = 0; pass < 4; ++pass) {
            for (size_t k = 0; k < sheet.lengths.size(); ++k) {
                // References into cur, so each constraint sees the corrections made by earlier
                // ones in the same pass. Reordering the pairs would change the result.
                glm::vec3&      a = cur[sheet.pairs[2 * k]];
                glm::vec3&      b = cur[sheet.pairs[2 * k + 1]];
                const glm::vec3 d = b - a;
                const float     l = glm::length(d);
                // Each end takes half the error. Two points 2 apart with rest length 1 get the
                // factor 0.25, move 0.5 each and end 1 apart. Coincident points divide by 1
                // instead of 0 and stay put.
                const glm::vec3 m = d * (0.5f * (l - sheet.lengths[k]) / (l > 0 ? l : 1));
                a += m;
                b -= m;
            }
            // The constraints move both ends, locked vertices included, so the top row is put back
            // after each pass for the next one to pull against.
            std::copy(locked.begin(), locked.end(), cur.begin());
        }
        // Triangles add into the normals below, so last frame's sums must be cleared first.
        std::fill(normals.begin(), normals.end(), glm::vec3(0));
        for (size_t t = 0; t < sheet.indices.size(); t += 3) {
            const glm::vec3& pa = cur[sheet.indices[t]];
            // The cross product is left unnormalised, so larger triangles weigh more in a vertex's
            // sum. In the flat sheet, the first triangle gives (0, -1, 0).
            const glm::vec3  n  = glm::cross(cur[sheet.indices[t + 1]] - pa, cur[sheet.indices[t + 2]] - pa);
            for (u32 c = 0; c < 3; ++c)
                normals[sheet.indices[t + c]] += n;
        }
        for (u32 i = 0; i < count; ++i)
            vertices[i] = {cur[i].x,     cur[i].y,     cur[i].z, normals[i].x, normals[i].y, normals[i].z,
                           sheet.vertices[5 * i + 3], sheet.vertices[5 * i + 4]};
        std::copy(sheet.indices.begin(), sheet.indices.end(), indices.begin());
        benchmark::DoNotOptimize(vertices.data());
    }
    state.SetItemsProcessed(state.iterations() * count);
    BenchSetCheck(state, std::to_string(vertices.size()) + " vertices");
}

}  // namespace

// Google Benchmark may call a function several times while it settles the iteration count. Setup
// is then repeated and the simulation restarts from its initial state.
BENCHMARK(BM_CloudOurs)->Name("CloudFrame/ours/10000_particles")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CloudGlm)->Name("CloudFrame/glm_loop/10000_particles")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ClothOurs)->Name("ClothFrame/ours/1000_vertices")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ClothGlm)->Name("ClothFrame/glm_loop/1000_vertices")->Unit(benchmark::kMicrosecond);
