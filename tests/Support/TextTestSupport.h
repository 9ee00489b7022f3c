// Helpers of the text tests: a property context of their own, captured error lines, readable
// names for the hashed tags and placeholders, the string-file writer and decoding.
#pragma once

#include "Engine/Text/Text.h"
#include "Engine/Text/TextInt.h"

#include "Base/Os/Types.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"
#include "Support/LogErrorLines.h"
#include "Support/PythonOracle.h"
#include "VyTestPaths.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace texttest {

// Language numbers of the tests' string files.
constexpr u32 EN = 0, KO = 1, FR = 2, DE = 3, IT = 4, ES = 5;

// Names found for the hashed tags and placeholders (scripts/text-hash-find).
struct HashName {
    u32             hash;
    const char*     role;
    const char16_t* name;
};
inline const std::vector<HashName>& HashNames() {
    static const std::vector<HashName> s_names = {
#include "TextHashNames.inc"
    };
    return s_names;
}
inline std::u16string NameOf(u32 hash) {
    for (const HashName& row : HashNames())
        if (row.hash == hash)
            return row.name;
    ADD_FAILURE() << "no name for hash " << std::hex << hash;
    return u"?";
}
inline std::u16string Tag(u32 hash) {
    return u"[" + NameOf(hash) + u"]";
}
// A placeholder: value placeholders 1-6 are slots 1-6, text placeholders 1-3 slots 7-9.
inline std::u16string Placeholder(u32 slot) {
    static const u32 s_hashes[9] = {0x5829E095, 0x7C9A0264, 0xA8306315, 0x7D560162, 0x24A97EA7,
                                    0xA9970028, 0x91B35395, 0xEE949334, 0x11325663};
    return u"%" + NameOf(s_hashes[slot - 1]);  // the name ends with the closing percent sign
}

using vytest::ErrorLines;

// A property context of the test's own, so that every test starts with a fresh text system.
class TextContextTest : public testing::Test {
protected:
    void SetUp() override {
        m_context = PropContextCreate(0);
        PropContextSet(m_context);
    }
    void TearDown() override {
        PropContextSet(nullptr);
        PropContextDestroy(m_context);
    }

    PropContext* m_context = nullptr;
};

inline std::string Utf8(const std::u16string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        u32 c = s[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < s.size())
            c = 0x10000 + ((c - 0xD800) << 10) + (s[++i] - 0xDC00);
        if (c < 0x80) {
            out += (char)c;
        } else if (c < 0x800) {
            out += (char)(0xC0 | (c >> 6));
            out += (char)(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += (char)(0xE0 | (c >> 12));
            out += (char)(0x80 | ((c >> 6) & 0x3F));
            out += (char)(0x80 | (c & 0x3F));
        } else {
            out += (char)(0xF0 | (c >> 18));
            out += (char)(0x80 | ((c >> 12) & 0x3F));
            out += (char)(0x80 | ((c >> 6) & 0x3F));
            out += (char)(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// A JSON string literal.
inline std::string Json(const std::u16string& s) {
    std::string out = "\"";
    for (char16_t c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += (char)c;
        } else if (c < 0x20 || c >= 0x7F) {
            char buf[8];
            snprintf(buf, sizeof(buf), "\\u%04x", (unsigned)c);
            out += buf;
        } else {
            out += (char)c;
        }
    }
    return out + "\"";
}

// Runs the independent string-file writer; true when it succeeded.
inline bool RunWriter(const std::string& argument) {
    const std::string command =
        std::string(VyPython()) + " -I '" + VY_TEXT_TEST_DIR + "/StringFileWriter.py' '" + argument + "' 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return false;
    std::string output;
    char        buf[512];
    while (fgets(buf, sizeof(buf), pipe))
        output += buf;
    const int status = pclose(pipe);
    if (!WIFEXITED(status) || WEXITSTATUS(status) || output != "ok\n") {
        ADD_FAILURE() << "string-file writer failed: " << output;
        return false;
    }
    return true;
}

// One record of a written file, as the writer's JSON.
inline std::string Plain(const std::u16string& text, u64 key = 0) {
    return "{\"text\": " + Json(text) + ", \"form\": \"plain\", \"key\": " + std::to_string(key) + "}";
}
inline std::string Packed(const std::u16string& text, u32 bits, u32 base) {
    return "{\"text\": " + Json(text) + ", \"form\": \"packed\", \"bits\": " + std::to_string(bits) +
           ", \"base\": " + std::to_string(base) + "}";
}
inline std::string Raw(const std::string& hex) {
    return "{\"raw\": \"" + hex + "\"}";
}

// Writes files (path, records) with the writer.
inline bool WriteFiles(const std::string& folder, const std::vector<std::pair<std::string, std::vector<std::string>>>& files) {
    std::string job = "{\"files\": [";
    for (size_t f = 0; f < files.size(); ++f) {
        job += (f ? ", " : "") + std::string("{\"path\": \"") + files[f].first + "\", \"records\": [";
        for (size_t r = 0; r < files[f].second.size(); ++r)
            job += (r ? ", " : "") + files[f].second[r];
        job += "]}";
    }
    job += "]}";
    const std::string jobPath = folder + "/job.json";
    std::ofstream(jobPath) << job;
    return RunWriter(jobPath);
}

// Results of decode requests.
struct Results {
    std::vector<std::u16string> texts;
    static void Take(void* param, const char16_t* text) { ((Results*)param)->texts.push_back(text); }
};

// Updates the cache as frames of 16 ms until count results arrived (at most 5 s).
inline bool PumpUntil(const Results& results, size_t count) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (results.texts.size() < count && std::chrono::steady_clock::now() < end) {
        TextCacheUpdate(16);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return results.texts.size() >= count;
}

// Decodes one coded string over the cache; the text, or "<none>" when nothing arrived.
inline std::u16string Decode(const char16_t* coded) {
    Results results;
    TextDecodeAsync(coded, &Results::Take, &results);
    if (!PumpUntil(results, 1)) {
        TextDecodeCancel(&Results::Take, &results);
        return u"<none>";
    }
    return results.texts[0];
}

inline std::u16string U(const char* s) {
    std::u16string out;
    for (; *s; ++s)
        out += (char16_t)(unsigned char)*s;
    return out;
}

}  // namespace texttest
