// Assembles the program's built-in shaders at build time and writes them as a C++ source of
// constant arrays (Engine/Services/PostProc/PostProcShaderData.h declares the tables):
//   material blocks   "QMAT" material data with a "GRMT" chunk and a "DX9S" chunk of programs,
//                     sampler blocks, techniques ("TECH") and passes ("PASS")
//   programs          bare token streams with their constant names, one name per register
//
// Shaders are Direct3D 9 assembly text (vs_1_1, ps_1_1 ... ps_3_0) assembled by MojoShader. A
// line "//: const <register> [<count>] <name>" in a shader file names a constant range; the
// assembler reads it as a comment.
//
// Usage: shaderasm <manifest> <shader folder> <out.cpp>
//
// Manifest lines (words separated by blanks, "#" starts a comment line):
//   material <Name>
//     grmt <texArrayRange> <textureCount> <texTransformRange> <sortCode> <flags> <textureTypes> <q0> <q1> <q2> <q3>
//     sampler <layer> [<state>=<value> ...]          sampler states by Direct3D 9 number or name
//     technique <name>
//     pass vs=<file|none> ps=<file> [samplers=<i,j,...>] [texgen=<w,...>] [index=<w,...>]
//          [vflags=<n>] [flags=<n>] [<render state>=<value> ...]
//   end
//   program <Name> <file>
#include <mojoshader.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using u8  = uint8_t;
using u32 = uint32_t;

[[noreturn]] void Fail(const std::string& text) {
    std::fprintf(stderr, "shaderasm: %s\n", text.c_str());
    std::exit(1);
}

u32 FourCc(const char* text) {
    return u32(u8(text[0])) | u32(u8(text[1])) << 8 | u32(u8(text[2])) << 16 | u32(u8(text[3])) << 24;
}

u32 Number(const std::string& text) {
    char*               end   = nullptr;
    const unsigned long value = std::strtoul(text.c_str(), &end, 0);
    if (text.empty() || *end)
        Fail("not a number: " + text);
    return (u32)value;
}

std::vector<u32> Numbers(const std::string& text) {
    std::vector<u32>  out;
    std::stringstream in(text);
    std::string       item;
    while (std::getline(in, item, ','))
        out.push_back(item == "-1" ? 0xFFFFFFFFu : Number(item));
    return out;
}

// Direct3D 9 numbers of the states the manifests name.
const std::map<std::string, u32> s_renderStates = {
    {"FILLMODE", 8},   {"ALPHATESTENABLE", 15}, {"SRCBLEND", 19},         {"DESTBLEND", 20}, {"CULLMODE", 22},
    {"ALPHAREF", 24},  {"ALPHAFUNC", 25},       {"ALPHABLENDENABLE", 27}, {"FOGENABLE", 28}, {"FOGCOLOR", 34},
    {"TEXTUREFACTOR", 60},
};
const std::map<std::string, u32> s_samplerStates = {
    {"ADDRESSU", 1},  {"ADDRESSV", 2},      {"MAGFILTER", 5},     {"MINFILTER", 6},
    {"MIPFILTER", 7}, {"MIPMAPLODBIAS", 8}, {"MAXANISOTROPY", 10},
};

u32 StateNumber(const std::map<std::string, u32>& names, const std::string& name) {
    const auto it = names.find(name);
    return it != names.end() ? it->second : Number(name);
}

// ---- Programs ---------------------------------------------------------------------------------------
struct Constant {
    u32         reg, count;
    std::string name;
};

struct Program {
    std::string           file;
    std::vector<u32>      tokens;
    std::vector<Constant> constants;
    bool                  pixel   = false;
    u32                   version = 0;  // major * 256 + minor
};

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        Fail("cannot read " + path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The assembler leaves the usage of a 3.0 pixel program's input declarations at 0 (position);
// the usage and index written in the source ("dcl_color0 v0") are put into the usage tokens.
void PatchPixelInputs(const std::string& source, std::vector<u32>* tokens) {
    static const char* const USAGES[] = {"position", "blendweight", "blendindices", "normal", "psize",
                                         "texcoord", "tangent",     "binormal",     "tessfactor", "positiont",
                                         "color",    "fog",         "depth",        "sample"};
    if (tokens->empty() || (*tokens)[0] < 0xFFFF0300u)
        return;
    std::map<u32, u32>  inputs;  // register number -> usage token
    std::stringstream   lines(source);
    std::string         line;
    while (std::getline(lines, line)) {
        std::stringstream words(line);
        std::string       op, reg;
        words >> op >> reg;
        if (op.rfind("dcl_", 0) != 0 || reg.size() < 2 || reg[0] != 'v')
            continue;
        std::string name = op.substr(4), digits;
        while (!name.empty() && std::isdigit((unsigned char)name.back())) {
            digits.insert(digits.begin(), name.back());
            name.pop_back();
        }
        for (u32 usage = 0; usage < sizeof(USAGES) / sizeof(USAGES[0]); ++usage)
            if (name == USAGES[usage])
                inputs[Number(reg.substr(1, reg.find('.') - 1))] =
                    0x80000000u | usage | (digits.empty() ? 0u : Number(digits)) << 16;
    }
    std::vector<u32>& t = *tokens;
    for (size_t i = 1; i < t.size() && (t[i] & 0xFFFF) != 0xFFFF;) {
        const u32 opcode = t[i] & 0xFFFF;
        if (opcode == 0xFFFE) {
            i += 1 + ((t[i] >> 16) & 0x7FFF);
            continue;
        }
        const u32 length = (t[i] >> 24) & 0xF;
        if (opcode == 31 && length == 2 && i + 2 < t.size()) {
            const u32 reg  = t[i + 2];
            const u32 type = ((reg >> 28) & 7) | ((reg >> 8) & 0x18);
            const auto it  = inputs.find(reg & 0x7FF);
            if (type == 1 && it != inputs.end())
                t[i + 1] = it->second;
        }
        i += 1 + length;
    }
}

Program Assemble(const std::string& folder, const std::string& file) {
    Program           program;
    const std::string path   = folder + "/" + file;
    const std::string source = ReadText(path);
    program.file             = file;

    std::stringstream lines(source);
    std::string       line;
    while (std::getline(lines, line)) {
        const size_t at = line.find("//:");
        if (at == std::string::npos)
            continue;
        std::stringstream words(line.substr(at + 3));
        std::string       kind, reg, second, third;
        words >> kind >> reg >> second >> third;
        if (kind != "const" || reg.size() < 2 || reg[0] != 'c')
            Fail(path + ": bad directive: " + line);
        Constant constant{Number(reg.substr(1)), 1, second};
        if (!third.empty()) {
            constant.count = Number(second);
            constant.name  = third;
        }
        if (constant.name.empty() || !constant.count)
            Fail(path + ": bad constant: " + line);
        program.constants.push_back(constant);
    }

    const MOJOSHADER_parseData* data = MOJOSHADER_assemble(path.c_str(), source.data(), (unsigned)source.size(),
                                                           nullptr, 0, nullptr, 0, nullptr, 0, nullptr, nullptr,
                                                           nullptr, nullptr, nullptr);
    if (!data)
        Fail(path + ": the assembler gave nothing");
    if (data->error_count > 0) {
        for (int i = 0; i < data->error_count; ++i)
            std::fprintf(stderr, "%s:%d: %s\n", path.c_str(), data->errors[i].error_position, data->errors[i].error);
        Fail(path + ": assembly failed");
    }
    if (data->output_len <= 4 || data->output_len % 4)
        Fail(path + ": odd token stream");
    program.tokens.resize((size_t)data->output_len / 4);
    std::memcpy(program.tokens.data(), data->output, (size_t)data->output_len);
    MOJOSHADER_freeParseData(data);
    // The assembler puts a comment with its own revision after the version token; the data
    // carries only the program.
    while (program.tokens.size() > 2 && (program.tokens[1] & 0xFFFF) == 0xFFFE) {
        const size_t words = 1 + ((program.tokens[1] >> 16) & 0x7FFF);
        if (words >= program.tokens.size() - 1)
            Fail(path + ": odd comment");
        program.tokens.erase(program.tokens.begin() + 1, program.tokens.begin() + 1 + (long)words);
    }

    PatchPixelInputs(source, &program.tokens);
    const u32 first = program.tokens[0];
    if ((first >> 16) != 0xFFFF && (first >> 16) != 0xFFFE)
        Fail(path + ": no version token");
    program.pixel   = (first >> 16) == 0xFFFF;
    program.version = first & 0xFFFF;
    return program;
}

// ---- Byte writer with self-relative offsets ------------------------------------------------------------
class Bytes {
public:
    u32  Size() const { return (u32)m_bytes.size(); }
    void Put(u32 at, u32 value) { std::memcpy(&m_bytes[at], &value, 4); }
    void Put16(u32 at, uint16_t value) { std::memcpy(&m_bytes[at], &value, 2); }
    void Link(u32 field, u32 target) { Put(field, target - field); }  // offset from the field itself
    u32  Reserve(size_t words) {
        const u32 at = Size();
        m_bytes.resize(m_bytes.size() + words * 4);
        return at;
    }
    u32 Append(const std::vector<u32>& words) {
        const u32 at = Reserve(words.size());
        if (!words.empty())
            std::memcpy(&m_bytes[at], words.data(), words.size() * 4);
        return at;
    }
    u32 Text(const std::string& text) {
        const u32 at = Size();
        m_bytes.insert(m_bytes.end(), text.begin(), text.end());
        m_bytes.push_back(0);
        while (m_bytes.size() % 4)
            m_bytes.push_back(0);
        return at;
    }
    const std::vector<u8>& Data() const { return m_bytes; }

private:
    std::vector<u8> m_bytes;
};

// A program record: "SHAD", size, tokens, range words, name offsets, names.
u32 WriteProgram(Bytes* out, const Program& program) {
    const u32 record = out->Reserve(7);
    out->Put(record, FourCc("SHAD"));
    out->Put(record + 8, (u32)program.tokens.size());
    out->Link(record + 12, out->Append(program.tokens));
    out->Put(record + 16, (u32)program.constants.size());
    std::vector<u32> ranges;
    for (const Constant& constant : program.constants)
        ranges.push_back(constant.reg | constant.count << 16);
    out->Link(record + 20, out->Append(ranges));
    const u32 names = out->Reserve(program.constants.size());
    out->Link(record + 24, names);
    for (size_t i = 0; i < program.constants.size(); ++i)
        out->Link(names + (u32)i * 4, out->Text(program.constants[i].name));
    out->Put(record + 4, out->Size() - record - 8);
    return record;
}

// ---- Materials -----------------------------------------------------------------------------------------
struct Sampler {
    u32              layer = 0xFFFFFFFF;
    std::vector<u32> block = {0};  // mask, values
};
struct Pass {
    int              vertex = -1, pixel = -1;  // program numbers
    std::vector<u32> samplers, texGen, index;
    std::vector<u32> render = {0, 0};  // two masks, values
    u32              vertexFlags = 0, flags = 0;
};
struct Technique {
    std::string       name;
    std::vector<Pass> passes;
};
struct Material {
    std::string            name;
    u8                     grmt[8] = {};
    u32                    quality[4] = {};
    bool                   hasGrmt    = false;
    std::vector<Sampler>   samplers;
    std::vector<Program>   programs;
    std::vector<Technique> techniques;
};

// A state block {masks, one value per set bit, lowest bit first} from state=value pairs.
std::vector<u32> StateBlock(const std::map<u32, u32>& states, u32 masks) {
    std::vector<u32> block(masks, 0);
    for (const auto& [state, value] : states) {
        if (state >= masks * 32)
            Fail("state number out of range");
        block[state / 32] |= 1u << (state % 32);
    }
    for (const auto& [state, value] : states)
        block.push_back(value);
    return block;
}

int ProgramIndex(Material* material, const std::string& folder, const std::string& file, bool pixel) {
    for (size_t i = 0; i < material->programs.size(); ++i)
        if (material->programs[i].file == file)
            return (int)i;
    Program program = Assemble(folder, file);
    if (program.pixel != pixel)
        Fail(file + (pixel ? ": not a pixel shader" : ": not a vertex shader"));
    material->programs.push_back(program);
    return (int)material->programs.size() - 1;
}

std::vector<u8> WriteMaterial(const Material& material) {
    Bytes dx9s;
    dx9s.Reserve(8);
    dx9s.Put(0, FourCc("DX9S"));
    dx9s.Put(8, (u32)material.samplers.size());
    dx9s.Put(16, (u32)material.programs.size());
    dx9s.Put(24, (u32)material.techniques.size());
    const u32 samplerTable = dx9s.Reserve(material.samplers.size());
    const u32 programTable = dx9s.Reserve(material.programs.size());
    const u32 techTable    = dx9s.Reserve(material.techniques.size());
    dx9s.Link(12, samplerTable);
    dx9s.Link(20, programTable);
    dx9s.Link(28, techTable);
    for (size_t i = 0; i < material.samplers.size(); ++i) {
        const u32 record = dx9s.Reserve(3);
        dx9s.Link(samplerTable + (u32)i * 4, record);
        dx9s.Put(record, material.samplers[i].layer);
        dx9s.Put(record + 4, (u32)material.samplers[i].block.size());
        dx9s.Link(record + 8, dx9s.Append(material.samplers[i].block));
    }
    for (size_t i = 0; i < material.programs.size(); ++i)
        dx9s.Link(programTable + (u32)i * 4, WriteProgram(&dx9s, material.programs[i]));
    for (size_t t = 0; t < material.techniques.size(); ++t) {
        const Technique& technique = material.techniques[t];
        const u32        record    = dx9s.Reserve(7);
        dx9s.Link(techTable + (u32)t * 4, record);
        dx9s.Put(record, FourCc("TECH"));
        dx9s.Put(record + 4, 20);
        dx9s.Put(record + 16, (u32)technique.passes.size());
        u32 pixelVersion = 0, vertexVersion = 0;
        for (const Pass& pass : technique.passes) {
            pixelVersion = std::max(pixelVersion, material.programs[(size_t)pass.pixel].version);
            if (pass.vertex >= 0)
                vertexVersion = std::max(vertexVersion, material.programs[(size_t)pass.vertex].version);
        }
        dx9s.Put16(record + 24, (uint16_t)pixelVersion);
        dx9s.Put16(record + 26, (uint16_t)vertexVersion);
        dx9s.Link(record + 8, dx9s.Text(technique.name));
        const u32 passTable = dx9s.Reserve(technique.passes.size());
        dx9s.Link(record + 20, passTable);
        for (size_t p = 0; p < technique.passes.size(); ++p) {
            const Pass& pass = technique.passes[p];
            const u32   rec  = dx9s.Reserve(13);
            dx9s.Link(passTable + (u32)p * 4, rec);
            dx9s.Put(rec, FourCc("PASS"));
            dx9s.Put(rec + 4, 44);
            dx9s.Put(rec + 8, (u32)pass.render.size());
            dx9s.Link(rec + 12, dx9s.Append(pass.render));
            dx9s.Put(rec + 16, (u32)pass.samplers.size());
            dx9s.Link(rec + 20, dx9s.Append(pass.samplers));
            dx9s.Put(rec + 24, (u32)pass.pixel);
            dx9s.Put(rec + 28, pass.vertex >= 0 ? (u32)pass.vertex : 0xFFFFFFFFu);
            dx9s.Put(rec + 32, (u32)pass.texGen.size());
            dx9s.Link(rec + 36, dx9s.Append(pass.texGen));
            dx9s.Link(rec + 40, dx9s.Append(pass.index));
            dx9s.Put(rec + 44, pass.vertexFlags);
            dx9s.Put(rec + 48, pass.flags);
        }
    }
    dx9s.Put(4, dx9s.Size() - 8);

    std::vector<u8> out;
    auto            word = [&](u32 value) {
        for (int i = 0; i < 4; ++i)
            out.push_back(u8(value >> (8 * i)));
    };
    word(FourCc("QMAT"));
    word(4);
    if (material.hasGrmt) {
        word(FourCc("GRMT"));
        word(24);
        out.insert(out.end(), material.grmt, material.grmt + 8);
        for (u32 q : material.quality)
            word(q);
    }
    out.insert(out.end(), dx9s.Data().begin(), dx9s.Data().end());
    return out;
}

// ---- Output ------------------------------------------------------------------------------------------
void WriteArray(std::ostream& out, const char* type, const std::string& name, const std::vector<u32>& words) {
    out << "alignas(4) const " << type << " " << name << "[] = {";
    for (size_t i = 0; i < words.size(); ++i)
        out << (i % 8 ? " " : "\n    ") << "0x" << std::hex << words[i] << std::dec << "u,";
    out << "\n};\n";
}

std::string Escape(const std::string& text) {
    std::string out;
    for (char c : text)
        if (c == '"' || c == '\\')
            Fail("name with a quote or backslash: " + text);
        else
            out += c;
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4)
        Fail("usage: shaderasm <manifest> <shader folder> <out.cpp>");
    const std::string folder = argv[2];

    std::vector<Material>                   materials;
    std::vector<std::pair<std::string, Program>> programs;
    Material*                               current = nullptr;

    std::stringstream manifest(ReadText(argv[1]));
    std::string       line;
    int               lineNumber = 0;
    while (std::getline(manifest, line)) {
        ++lineNumber;
        std::stringstream        in(line);
        std::vector<std::string> words;
        for (std::string w; in >> w;)
            words.push_back(w);
        if (words.empty() || words[0][0] == '#')
            continue;
        const std::string where = std::string(argv[1]) + ":" + std::to_string(lineNumber) + ": ";
        const std::string& key  = words[0];
        if (key == "material" && words.size() == 2 && !current) {
            materials.emplace_back();
            current       = &materials.back();
            current->name = words[1];
        } else if (key == "program" && words.size() == 3 && !current) {
            programs.emplace_back(words[1], Assemble(folder, words[2]));
        } else if (!current) {
            Fail(where + "outside a material: " + line);
        } else if (key == "end") {
            if (current->techniques.empty())
                Fail(where + "a material without techniques");
            current = nullptr;
        } else if (key == "grmt" && words.size() == 11) {
            for (int i = 0; i < 4; ++i)
                current->grmt[i] = (u8)Number(words[1 + (size_t)i]);
            const u32 flags = Number(words[5]), types = Number(words[6]);
            std::memcpy(current->grmt + 4, &flags, 2);
            std::memcpy(current->grmt + 6, &types, 2);
            for (int i = 0; i < 4; ++i)
                current->quality[i] = Number(words[7 + (size_t)i]);
            current->hasGrmt = true;
        } else if (key == "sampler" && words.size() >= 2) {
            Sampler            sampler;
            std::map<u32, u32> states;
            sampler.layer = words[1] == "-1" ? 0xFFFFFFFFu : Number(words[1]);
            for (size_t i = 2; i < words.size(); ++i) {
                const size_t eq = words[i].find('=');
                if (eq == std::string::npos)
                    Fail(where + "bad sampler state " + words[i]);
                states[StateNumber(s_samplerStates, words[i].substr(0, eq))] = Number(words[i].substr(eq + 1));
            }
            sampler.block = StateBlock(states, 1);
            current->samplers.push_back(sampler);
        } else if (key == "technique" && words.size() == 2) {
            current->techniques.push_back(Technique{words[1], {}});
        } else if (key == "pass" && !current->techniques.empty()) {
            Pass               pass;
            std::map<u32, u32> render;
            for (size_t i = 1; i < words.size(); ++i) {
                const size_t eq = words[i].find('=');
                if (eq == std::string::npos)
                    Fail(where + "bad pass word " + words[i]);
                const std::string name = words[i].substr(0, eq), value = words[i].substr(eq + 1);
                if (name == "vs")
                    pass.vertex = value == "none" ? -1 : ProgramIndex(current, folder, value, false);
                else if (name == "ps")
                    pass.pixel = ProgramIndex(current, folder, value, true);
                else if (name == "samplers")
                    pass.samplers = Numbers(value);
                else if (name == "texgen")
                    pass.texGen = Numbers(value);
                else if (name == "index")
                    pass.index = Numbers(value);
                else if (name == "vflags")
                    pass.vertexFlags = Number(value);
                else if (name == "flags")
                    pass.flags = Number(value);
                else
                    render[StateNumber(s_renderStates, name)] = Number(value);
            }
            if (pass.pixel < 0)
                Fail(where + "a pass without a pixel shader");
            if (pass.texGen.size() != pass.index.size() || pass.texGen.size() > 7 || pass.samplers.size() > 7)
                Fail(where + "texgen and index words differ in count or exceed 7");
            for (u32 s : pass.samplers)
                if (s >= current->samplers.size())
                    Fail(where + "sampler index beyond the samplers");
            pass.render = StateBlock(render, 2);
            current->techniques.back().passes.push_back(pass);
        } else {
            Fail(where + "cannot read: " + line);
        }
    }
    if (current)
        Fail("the last material has no end");

    std::ostringstream out;
    out << "// Made by tools/ShaderAsm from the shader sources of Engine/Services/PostProc; do not edit.\n"
           "#include \"Engine/Services/PostProc/PostProcShaderData.h\"\n\nnamespace {\n\n";
    for (size_t m = 0; m < materials.size(); ++m) {
        std::vector<u8> bytes = WriteMaterial(materials[m]);
        const u32       size  = (u32)bytes.size();
        while (bytes.size() % 4)
            bytes.push_back(0);
        std::vector<u32> words(bytes.size() / 4);
        std::memcpy(words.data(), bytes.data(), bytes.size());
        WriteArray(out, "u32", "s_material" + std::to_string(m), words);
        out << "constexpr u32 s_material" << m << "Bytes = " << size << ";\n\n";
    }
    for (size_t p = 0; p < programs.size(); ++p) {
        const Program& program = programs[p].second;
        WriteArray(out, "u32", "s_program" + std::to_string(p), program.tokens);
        out << "const char* const s_program" << p << "Names[] = {";
        u32 next = 0;
        for (const Constant& constant : program.constants) {
            if (constant.reg != next || constant.count != 1)
                Fail(program.file + ": a program's constants must be single registers from c0 on, in order");
            out << "\"" << Escape(constant.name) << "\", ";
            ++next;
        }
        out << "nullptr};\n\n";
    }
    out << "}  // namespace\n\nconst PostProcShaderMaterial g_postProcShaderMaterials[] = {\n";
    for (size_t m = 0; m < materials.size(); ++m)
        out << "    {\"" << Escape(materials[m].name) << "\", s_material" << m << ", s_material" << m << "Bytes},\n";
    out << "    {nullptr, nullptr, 0},\n};\n\nconst PostProcShaderProgram g_postProcShaderPrograms[] = {\n";
    for (size_t p = 0; p < programs.size(); ++p)
        out << "    {\"" << Escape(programs[p].first) << "\", " << (programs[p].second.pixel ? 1 : 0) << ", s_program" << p
            << ", " << programs[p].second.tokens.size() << ", " << programs[p].second.constants.size() << ", s_program" << p
            << "Names},\n";
    out << "    {nullptr, 0, nullptr, 0, 0, nullptr},\n};\n";

    std::ofstream file(argv[3], std::ios::binary);
    file << out.str();
    if (!file)
        Fail(std::string("cannot write ") + argv[3]);
    return 0;
}
