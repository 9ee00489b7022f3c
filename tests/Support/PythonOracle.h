// Runs a Python script as a test oracle and hands back its output lines. python3 is a
// required test dependency: a missing interpreter fails the test instead of skipping it.
// Oracles that import Debian's Python packages (python3-pil) name Debian's interpreter, which
// sees them wherever another python3 comes first on the PATH.
#pragma once

#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

// Debian's interpreter where it is installed (scripts/setup installs it): a python3 found first on
// the PATH may be a version manager's wrapper script, which costs more than a second a start.
inline const char* VyPython() {
    return access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
}

inline std::vector<std::string> PythonOracleRun(const std::string& script, const std::string& interpreter = VyPython()) {
    std::string path = testing::TempDir() + "oracle_" + std::to_string(getpid()) + ".py";
    {
        std::ofstream file(path);
        file << script;
    }
    // -I: no user site or environment variables can change what the oracle computes.
    std::string command = interpreter + " -I '" + path + "' 2>&1";
    std::vector<std::string> lines;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        ADD_FAILURE() << "cannot start python3";
        return lines;
    }
    std::string line;
    char buf[4096];
    while (fgets(buf, sizeof(buf), pipe)) {
        line += buf;
        if (!line.empty() && line.back() == '\n') {
            line.pop_back();
            lines.push_back(line);
            line.clear();
        }
    }
    if (!line.empty())
        lines.push_back(line);
    int status = pclose(pipe);
    unlink(path.c_str());
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::string output;
        for (size_t i = 0; i < lines.size() && i < 20; ++i)
            output += lines[i] + "\n";
        ADD_FAILURE() << "python3 oracle failed (is python3 installed?), status " << status << ":\n" << output;
        lines.clear();
    }
    return lines;
}

// Files made by one of the independent writers in tests/Support/peers: body is Python statements
// that fill the dict `files` (name -> bytes), with the writer module imported as `w`. peersDir
// is VY_TEST_PEERS_DIR.
inline std::map<std::string, std::vector<unsigned char>> PythonWriterFiles(const char* peersDir, const char* writer,
                                                                           const std::string& body) {
    const std::string script = std::string("import sys\nsys.path.insert(0, '") + peersDir + "')\nimport " + writer +
                               " as w\nimport struct\nfiles = {}\n" + body +
                               "\nfor k, v in files.items():\n    print(k, v.hex())\n";
    std::map<std::string, std::vector<unsigned char>> files;
    for (const std::string& line : PythonOracleRun(script)) {
        const size_t space = line.find(' ');
        if (space == std::string::npos) {
            ADD_FAILURE() << "writer: " << line;
            continue;
        }
        auto nibble = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
        std::vector<unsigned char> bytes((line.size() - space - 1) / 2);
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = (unsigned char)(nibble(line[space + 1 + 2 * i]) << 4 | nibble(line[space + 2 + 2 * i]));
        files[line.substr(0, space)] = std::move(bytes);
    }
    return files;
}
