// The test tool meshreduce: an OBJ mesh in, the reduced mesh out, and its refusals.
#include "Support/MeshKit.h"
#include "Support/RunCommand.h"
#include "Support/TempDir.h"

#include "VyTestPaths.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using namespace meshkit;

namespace {

// Drives the meshreduce executable through the shell and judges it by exit status, printed summary
// and written file. Each test writes its OBJ inputs under the fixture's Path, passes those paths
// to Run as one argument string, and checks what comes back. One test follows a successful
// reduction through to the output file, while the other walks a table of argument and input cases.
class MeshReduceTool : public vytest::TempDirTest {
protected:
    // The subshell's status is echoed after the tool's output, so one captured string carries
    // both. Searching from the end finds that echo even if the tool itself printed "exit ".
    // Without the marker, status becomes -1 and the whole output is returned.
    std::string Run(const std::string& args, int* status) {
        const std::string out = vytest::RunCommand("(" + std::string(VY_MESHREDUCE) + " " + args + "); echo \"exit $?\"");
        const size_t      at  = out.rfind("exit ");
        *status               = at == std::string::npos ? -1 : std::atoi(out.c_str() + at + 5);
        return out.substr(0, at);
    }
    // The temporary stream closes at the end of the statement, so the text is on disk before a
    // following Run reads it.
    void Write(const std::string& name, const std::string& text) { std::ofstream(Path(name)) << text; }
};

TEST_F(MeshReduceTool, ReducesAnObjToARatio) {
    // A sphere written with shared texture coordinates and quads fanned by the reader.
    const Mesh        sphere = Sphere(12, 16, 100, 1);
    std::ostringstream obj;
    for (const Vertex& v : sphere.vertices)
        obj << "v " << v.x << " " << v.y << " " << v.z << "\n";
    obj << "vt 0.5 0.5\n";
    // OBJ indices start at 1, hence the + 1. With a single vt line, /1 and the relative /-1 name
    // the same texture coordinate.
    for (size_t t = 0; t < sphere.indices.size(); t += 3)
        obj << "f " << sphere.indices[t] + 1 << "/1 " << sphere.indices[t + 1] + 1 << "/-1 " << sphere.indices[t + 2] + 1
            << "/1\n";
    Write("in.obj", obj.str());
    int               status;
    const std::string out = Run(Path("in.obj").string() + " " + Path("out.obj").string() + " 0.5", &status);
    EXPECT_EQ(0, status) << out;
    // A closed sphere-like mesh has triangles / 2 + 2 vertices: 352 gives 178, and half the
    // triangles, 176, gives 90.
    EXPECT_EQ("352 triangles, 178 vertices -> 176 triangles, 90 vertices\n", out);

    std::ifstream reduced(Path("out.obj"));
    std::string   line;
    u32           faces = 0, positions = 0;
    while (std::getline(reduced, line)) {
        faces += line.rfind("f ", 0) == 0;
        // The space in the prefix keeps vt and vn lines out of the count.
        positions += line.rfind("v ", 0) == 0;
    }
    EXPECT_EQ(176u, faces);
    EXPECT_EQ(90u, positions);
}

TEST_F(MeshReduceTool, RefusesBadArgumentsAndInput) {
    // The face names vertex 4 of three.
    Write("bad-index.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 4\n");
    Write("no-faces.obj", "v 0 0 0\n");
    Write("nan.obj", "v nan 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
    // Indices past what the file holds, a texture index too, and the lowest long a relative index can be.
    Write("bad-tex.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nf 1/1 2/2 3/1\n");
    // This is -2^63, whose negation does not fit a 64-bit signed integer.
    Write("lowest.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nf -9223372036854775808 2 3\n");
    Write("lowest-tex.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nf 1/-9223372036854775808 2/1 3/1\n");
    Write("ok.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
    // Expected statuses: 1 for bad arguments, 2 for unusable input, 3 for an output path that
    // cannot be written. The last row accepts ok.obj at ratio 1, the inclusive upper bound,
    // showing that the refusals using that file come from the other arguments.
    const struct {
        std::string args;
        int         status;
    } rows[] = {
        {"", 1},
        {Path("ok.obj").string() + " " + Path("o.obj").string() + " 0", 1},
        {Path("ok.obj").string() + " " + Path("o.obj").string() + " 1.5", 1},
        {Path("ok.obj").string() + " " + Path("o.obj").string() + " half", 1},
        {Path("missing.obj").string() + " " + Path("o.obj").string() + " 0.5", 2},
        {Path("bad-index.obj").string() + " " + Path("o.obj").string() + " 0.5", 2},
        {Path("no-faces.obj").string() + " " + Path("o.obj").string() + " 0.5", 2},
        {Path("nan.obj").string() + " " + Path("o.obj").string() + " 0.5", 2},
        {Path("bad-tex.obj").string() + " " + Path("o.obj").string() + " 0.5", 2},
        {Path("lowest.obj").string() + " " + Path("o.obj").string() + " 0.5", 2},
        {Path("lowest-tex.obj").string() + " " + Path("o.obj").string() + " 0.5", 2},
        {Path("ok.obj").string() + " " + Path("no-such-dir/o.obj").string() + " 0.5", 3},
        {Path("ok.obj").string() + " " + Path("o.obj").string() + " 1", 0},
    };
    for (const auto& row : rows) {
        int status;
        const std::string out = Run(row.args, &status);
        EXPECT_EQ(row.status, status) << row.args << ": " << out;
    }
}

}  // namespace
