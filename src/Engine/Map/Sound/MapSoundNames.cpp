// The interned sound names: one table for the process, keyed by the name with ASCII letters
// folded, each node holding the first spelling met and a count of its users.
#include "Engine/Map/Sound/MapSound.h"

#include "Base/Os/Err.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace {

struct NameNode {
    std::u16string   text;
    std::atomic<u32> count{0};
};

struct NameTable {
    std::mutex                                                   mutex;
    std::unordered_map<std::u16string, std::unique_ptr<NameNode>> nodes;
};

NameTable& Table() {
    static NameTable* s_table = new NameTable;  // lives to the end of the process
    return *s_table;
}

std::u16string Key(const char16_t* name) {
    std::u16string key;
    for (const char16_t* c = name; *c; ++c)
        key.push_back(*c >= u'A' && *c <= u'Z' ? (char16_t)(*c - u'A' + u'a') : *c);
    return key;
}

}  // namespace

const char16_t* MapSoundIntern(const char16_t* name) {
    if (!name)
        return nullptr;
    NameTable&                  table = Table();
    std::lock_guard<std::mutex> lock(table.mutex);
    std::unique_ptr<NameNode>&  node = table.nodes[Key(name)];
    if (!node) {
        node       = std::make_unique<NameNode>();
        node->text = name;
    }
    node->count.fetch_add(1);
    return node->text.c_str();
}

void MapSoundRelease(const char16_t* name) {
    ASSERT_MSG(name, "obj");
    if (!name)
        return;
    NameTable&                  table = Table();
    std::lock_guard<std::mutex> lock(table.mutex);
    auto                        it = table.nodes.find(Key(name));
    ASSERT_MSG(it != table.nodes.end(), "obj");
    if (it == table.nodes.end())
        return;
    const u32 prevCount = it->second->count.fetch_sub(1);
    ASSERT_MSG(prevCount, "prevCount");
    if (prevCount == 1)
        table.nodes.erase(it);
}

u32 MapSoundInternedCount() {
    NameTable&                  table = Table();
    std::lock_guard<std::mutex> lock(table.mutex);
    return (u32)table.nodes.size();
}
