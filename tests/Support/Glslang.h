// glslangValidator, the reference GLSL front end, as a test oracle for generated GLSL ES text.
// The including program defines VY_GLSLANG as the validator's path (tests/CMakeLists.txt).
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

inline bool GlslangPresent() {
    std::error_code error;
    return std::filesystem::exists(VY_GLSLANG, error);
}

// glslangValidator's verdict on text as a vertex or fragment shader; the log on failure.
inline bool GlslangAccepts(const std::string& text, bool pixel, std::string* log) {
    // The validator picks the stage from the file name's extension.
    const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                       ("vy-glsl-" + std::to_string(getpid()) + (pixel ? ".frag" : ".vert"));
    std::ofstream(path, std::ios::binary) << text;
    const std::string command = std::string(VY_GLSLANG) + " " + path.string() + " 2>&1";
    FILE*             pipe    = popen(command.c_str(), "r");
    if (!pipe)
        return false;
    char buffer[512];
    while (fgets(buffer, sizeof(buffer), pipe))
        *log += buffer;
    const bool accepted = pclose(pipe) == 0;
    std::filesystem::remove(path);
    return accepted;
}

// Many texts checked by one run of the validator (which checks every file it is given on its
// own): Add each text, then Failures names the ones it rejects, each with its own log.
class GlslangBatch {
public:
    GlslangBatch() {
        m_dir = std::filesystem::temp_directory_path() / ("vy-glsl-batch-" + std::to_string(getpid()));
        std::filesystem::create_directories(m_dir);
    }
    ~GlslangBatch() {
        std::error_code error;
        std::filesystem::remove_all(m_dir, error);
    }
    GlslangBatch(const GlslangBatch&)            = delete;
    GlslangBatch& operator=(const GlslangBatch&) = delete;

    void Add(const std::string& text, bool pixel, std::string label) {
        const std::filesystem::path path = m_dir / (std::to_string(m_files.size()) + (pixel ? ".frag" : ".vert"));
        std::ofstream(path, std::ios::binary) << text;
        m_files.push_back({path.string(), std::move(label), text, pixel});
    }
    size_t Count() const { return m_files.size(); }

    // {label, validator log + text} of every rejected text; empty when all pass.
    std::vector<std::pair<std::string, std::string>> Failures() const {
        std::vector<std::pair<std::string, std::string>> failures;
        if (m_files.empty())
            return failures;
        std::string command = VY_GLSLANG;
        for (const File& file : m_files)
            command += " " + file.path;
        command += " >/dev/null 2>&1";
        if (std::system(command.c_str()) == 0)
            return failures;
        for (const File& file : m_files) {  // rare: find the rejected ones with their logs
            std::string log;
            if (!GlslangAccepts(file.text, file.pixel, &log))
                failures.emplace_back(file.label, log + file.text);
        }
        if (failures.empty())
            failures.emplace_back("(all)", "the validator failed on the batch but accepted every file alone");
        return failures;
    }

private:
    struct File {
        std::string path, label, text;
        bool        pixel;
    };
    std::filesystem::path m_dir;
    std::vector<File>     m_files;
};
