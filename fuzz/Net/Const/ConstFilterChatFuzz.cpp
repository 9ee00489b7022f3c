// Chat lines of any content and length at every level: the filter stays inside the line, keeps
// its length and changes characters only into '-'.
#include "Net/Const/ConstFilter.h"

#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 0x8000)
        return 0;
    const u32 level = data[0] % 5;
    std::vector<char16_t> line((size - 1) / 2 + 1);
    std::memcpy(line.data(), data + 1, (size - 1) / 2 * 2);
    line.back() = 0;
    for (size_t i = 0; i + 1 < line.size(); ++i) {
        if (!line[i])
            line[i] = u' ';
    }
    const std::vector<char16_t> before = line;
    ConstFilterChat(line.data(), level);
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] != before[i] && (line[i] != u'-' || !level))
            std::abort();
    }
    return 0;
}
