/*
 * Checks an intrusive hash table whose nodes carry their own links, found through the offset given
 * to the constructor. A caller sets the node's key first and then passes its hash to Add, which
 * puts the node on one slot's list and on a full list that keeps insertion order. The tests follow
 * the slot count as nodes come and go, compare lookups with simpler models and try each kind of
 * key. The nodes belong to the tests, so both orders of destruction, node first and table first,
 * are covered.
 */
#include "Base/Rtl/Hash.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// Has no key, so the tests hand Add a hash of their choice and decide exactly which slot a node
// falls into.
struct RawNode {
    u32 id = 0;
    THashLink<RawNode> m_hashLink;
};

// The payload tells apart nodes that share a key, which makes the order among them visible.
struct IdNode : THashKeyVal<u32> {
    u32 payload = 0;
    THashLink<IdNode> m_hashLink;
};

// The string lives in the node beside its key, so the text passed to SetString lasts as long as
// the node does.
struct NameNode : CHashKeyStr {
    std::u16string name;
    THashLink<NameNode> m_hashLink;
};

// Four u32 words fill 16 bytes with no padding, so hashing the raw bytes covers key data only.
struct Key128 {
    u32 words[4];
};

struct WideNode : THashKeyVal<u64> {
    THashLink<WideNode> m_hashLink;
};

struct Node128 : THashKeyVal<Key128> {
    THashLink<Node128> m_hashLink;
};

}  // namespace

TEST(THash, SlotsDoubleOnAnInsertIntoASlotOfFourNodes) {
    THash<RawNode> table(LINK_OFFSET(RawNode, m_hashLink), 8);
    std::vector<RawNode> nodes(5);
    // The hashes are 3, 11, 19 and 27, and each of them & 7 is 3.
    for (u32 i = 0; i < 4; ++i)
        table.Add(&nodes[i], 3 + 8 * i);  // all in slot 3 of 8
    EXPECT_EQ(table.SlotCount(), 8u);
    // Slot 3 already holds four nodes, so this insert doubles the slots first. With mask 15,
    // hashes 11 and 27 move to slot 11.
    table.Add(&nodes[4], 3);
    EXPECT_EQ(table.SlotCount(), 16u);
    EXPECT_EQ(table.m_slotMask, 15u);
    // Relinked by stored hash: 3, 19 and the new 3 in slot 3; 11 and 27 in slot 11.
    EXPECT_EQ(table.FindHash(3), &nodes[0]);
    // The node with hash 19 lies between these two in slot 3 and is passed over: the full stored
    // hash is compared, not just the slot.
    EXPECT_EQ(table.NextHash(&nodes[0]), &nodes[4]);
    EXPECT_EQ(table.FindHash(27), &nodes[3]);
    table.UnlinkAll();
}

// Doubling cannot split nodes of equal hash, so slot length alone would double the table on one
// insert after another. The node count sets the ceiling: 64 nodes * 4 = 256 slots, and a table
// that starts above that does not grow.
TEST(THash, EqualHashesGrowTheSlotsOnlyWithTheNodeCount) {
    struct Row {
        u32 initialSlots, maxSlots;
    };
    // 64 nodes in one ever-growing chain: at most four slots a node; large tables stay as made.
    const Row rows[] = {{8, 256}, {512, 512}, {2048, 2048}, {65536, 65536}};
    for (const Row& row : rows) {
        THash<RawNode> table(LINK_OFFSET(RawNode, m_hashLink), row.initialSlots);
        std::vector<RawNode> nodes(64);
        for (RawNode& node : nodes)
            table.Add(&node, 5);
        EXPECT_LE(table.SlotCount(), row.maxSlots) << row.initialSlots;
        EXPECT_GE(table.SlotCount(), row.initialSlots);
        u32 chained = 0;
        for (RawNode* node = table.FindHash(5); node; node = table.NextHash(node))
            ++chained;
        EXPECT_EQ(chained, 64u);
        table.UnlinkAll();
    }
}

TEST(THash, SlotsGrowWithTheContentsPastAThousand) {
    // 128 times the former limit of 1024 slots in distinct keys: the chains stay short, so every
    // insert and find is quick.
    constexpr u32 NODES = 1u << 17;
    THash<IdNode, THashKeyVal<u32>> table(LINK_OFFSET(IdNode, m_hashLink));
    std::vector<IdNode> nodes(NODES);
    for (u32 i = 0; i < NODES; ++i) {
        // The multiplier is odd, so multiplying modulo 2^32 maps distinct i to distinct keys: no
        // chain is long because of equal keys.
        nodes[i].SetKey(i * 2654435761u);
        table.Add(&nodes[i], nodes[i].GetHash());
    }
    // With 131072 nodes the slot count must end between 32768 and 524288.
    EXPECT_GE(table.SlotCount(), NODES / 4);
    EXPECT_LE(table.SlotCount(), 4 * NODES);
    u32 longest = 0;
    for (const TList<IdNode>& slot : table.m_slotListArray)
        longest = std::max(longest, slot.Count());
    EXPECT_LE(longest, 24u);
    // Looks up a sample, every 97th node, which is enough to touch keys from the whole range.
    for (u32 i = 0; i < NODES; i += 97)
        ASSERT_EQ(table.Find(i * 2654435761u), &nodes[i]);
    table.UnlinkAll();
}

TEST(THash, NodesDestroyedWhileLinkedDoNotGrowTheTable) {
    // Nodes that leave by their own destruction are not counted by the table; its estimate of
    // the contents must not run away with them.
    THash<RawNode> table(LINK_OFFSET(RawNode, m_hashLink), 8);
    std::vector<RawNode> kept(4);
    for (RawNode& node : kept)
        table.Add(&node, 1);  // one slot of four
    // Each node dies at the end of its iteration, so the table never holds more than five, yet Add
    // is called 100000 times.
    for (u32 i = 0; i < 100000; ++i) {
        auto passing = std::make_unique<RawNode>();
        // Hashes 1, 9, 17 and 25 all fall into slot 1 of 8, where the four kept nodes are, so the
        // inserts keep meeting a full slot. If each one counted as a lasting node, the limit of
        // four slots a node would stop holding the table back.
        table.Add(passing.get(), 1 + 8 * (i % 4));
    }
    EXPECT_LE(table.SlotCount(), 32u);
    EXPECT_EQ(table.Count(), 4u);
    table.UnlinkAll();
}

// Changing the slot count rebuilds the slot lists from the full list, so nodes of one key keep the
// order in which they were added. Key 7 must yield payloads 7, 107, 207 at each size.
TEST(THash, SetSlotCountRelinksInFullListOrder) {
    THash<IdNode, THashKeyVal<u32>> table(LINK_OFFSET(IdNode, m_hashLink));
    std::vector<IdNode> nodes(300);
    for (u32 i = 0; i < nodes.size(); ++i) {
        nodes[i].SetKey(i % 100);  // three nodes per key
        nodes[i].payload = i;
        table.Add(&nodes[i], nodes[i].GetHash());
    }
    // Shrinks, then grows, then shrinks again. With 2 slots, nodes of many keys share a list, so
    // Find and FindNext must skip the foreign ones.
    for (u32 count : {2u, 4096u, 64u}) {
        table.SetSlotCount(count);
        EXPECT_EQ(table.SlotCount(), count);
        for (u32 key = 0; key < 100; ++key) {
            IdNode* node = table.Find(key);
            ASSERT_NE(node, nullptr);
            EXPECT_EQ(node->payload, key);  // the first added
            node = table.FindNext(node, key);
            ASSERT_NE(node, nullptr);
            EXPECT_EQ(node->payload, key + 100);
            node = table.FindNext(node, key);
            ASSERT_NE(node, nullptr);
            EXPECT_EQ(node->payload, key + 200);
            EXPECT_EQ(table.FindNext(node, key), nullptr);
        }
    }
    u32 expected = 0;
    for (IdNode* node = table.Head(); node; node = table.Next(node))
        EXPECT_EQ(node->payload, expected++);  // insertion order survives
    EXPECT_EQ(expected, 300u);
}

TEST(THash, AddFindAndUnlinkMatchAMultimap) {
    // The fixed seed makes each run repeat the same steps, so a failure can be reproduced.
    std::mt19937 random(9);
    THash<IdNode, THashKeyVal<u32>> table(LINK_OFFSET(IdNode, m_hashLink));
    // The table links into the nodes themselves, so their addresses must not change. The vector
    // may move its pointers when it grows, but not the nodes they own.
    std::vector<std::unique_ptr<IdNode>> nodes;
    std::multimap<u32, IdNode*> oracle;
    for (int step = 0; step < 20000; ++step) {
        u32 key = random() % 2000;
        // About two steps in three add, so the table keeps growing while nodes are removed in
        // between.
        if (random() % 3 || oracle.empty()) {
            nodes.push_back(std::make_unique<IdNode>());
            IdNode* node = nodes.back().get();
            node->SetKey(key);
            table.Add(node, node->GetHash());
            oracle.emplace(key, node);
        } else {
            // Picks the oldest node of this key or, if there is none, of the next larger key; past
            // the largest key it falls back to the smallest.
            auto it = oracle.lower_bound(key);
            if (it == oracle.end())
                it = oracle.begin();
            table.Unlink(it->second);
            EXPECT_FALSE(it->second->m_hashLink.IsLinked());
            oracle.erase(it);
        }
        u32 probe = random() % 2000;
        auto range = oracle.equal_range(probe);
        IdNode* found = table.Find(probe);
        if (range.first == range.second)
            ASSERT_EQ(found, nullptr);
        else
            ASSERT_EQ(found, range.first->second);  // multimap keeps insertion order per key
    }
    EXPECT_EQ(table.Count(), oracle.size());
    // nodes also keeps the unlinked ones, so this bounds the slots by all nodes ever added and not
    // by those still linked.
    EXPECT_LE(table.SlotCount(), 4 * nodes.size());
}

TEST(THash, WideStringKeysIgnoreAsciiCaseOnly) {
    THash<NameNode, CHashKeyStr> table(LINK_OFFSET(NameNode, m_hashLink));
    const char16_t* names[] = {u"Alpha", u"beta", u"\u00C9cole", u"Gamma-7"};
    std::vector<NameNode> nodes(4);
    for (u32 i = 0; i < 4; ++i) {
        nodes[i].name = names[i];
        // The vector has its final size already. If it grew, the strings would move and pointers
        // from c_str() could dangle.
        nodes[i].SetString(nodes[i].name.c_str());
        table.Add(&nodes[i], nodes[i].GetHash());
    }
    EXPECT_EQ(table.Find(u"ALPHA"), &nodes[0]);
    EXPECT_EQ(table.Find(u"Beta"), &nodes[1]);
    EXPECT_EQ(table.Find(u"gamma-7"), &nodes[3]);
    EXPECT_EQ(table.Find(u"\u00C9cole"), &nodes[2]);
    // The two letters, 0xC9 and 0xE9, differ by 0x20 just as 'A' and 'a' do, so a fold that
    // flipped that bit without checking the range would match them.
    EXPECT_EQ(table.Find(u"\u00E9cole"), nullptr);  // only A-Z fold
    EXPECT_EQ(table.Find(u"Alph"), nullptr);
}

TEST(THash, WideStringKeysCompareLikeStrCmpIAtEveryPlaceBeforeAPageEnd) {
    // Each text ends right before an unreadable page, or a few characters before it, and the
    // characters after each terminator differ between the two sides: a compare that reads past
    // the page or uses what follows a terminator fails here.
    const size_t page = (size_t)sysconf(_SC_PAGESIZE);
    // Four pages: 0 and 2 stay usable for the stored text and the key, while 1 and 3 become
    // unreadable, so that reading past either text faults.
    char* pages = (char*)mmap(nullptr, 4 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(pages, MAP_FAILED);
    ASSERT_EQ(mprotect(pages + page, page, PROT_NONE), 0);
    ASSERT_EQ(mprotect(pages + 3 * page, page, PROT_NONE), 0);
    char16_t* storedEnd = (char16_t*)(pages + page);
    char16_t* keyEnd = (char16_t*)(pages + 3 * page);

    const std::u16string base = u"AbcdefGhijklmnopQrstuvwxYz0123";
    struct Pair {
        std::u16string stored, key;
    };
    std::vector<Pair> pairs;
    for (size_t length = 0; length <= base.size(); ++length) {
        const std::u16string text = base.substr(0, length);
        pairs.push_back({text, text});
        // For an empty text, length - 1 would wrap around and substr would return the whole text.
        if (length)
            pairs.push_back({text, text.substr(0, length - 1)});
        pairs.push_back({text, text + u"Q"});
        for (size_t at = 0; at < length; ++at) {
            std::u16string folded = text, changed = text;
            const char16_t c = folded[at];
            // Flips the case of a letter, 'A' 0x41 to 'a' 0x61, and leaves digits alone, so this
            // pair must compare equal. '#' does not occur in base, so the changed pair must
            // differ.
            folded[at] = (char16_t)(c ^ (((c | 0x20) >= u'a' && (c | 0x20) <= u'z') ? 0x20 : 0));
            changed[at] = u'#';
            pairs.push_back({text, folded});
            pairs.push_back({text, changed});
        }
    }
    for (const Pair& pair : pairs) {
        // Gaps are counted in 2-byte characters: 0 to 8 shift the stored text by up to 16 bytes,
        // which varies its alignment against the key's three positions.
        for (u32 storedGap = 0; storedGap < 9; ++storedGap) {
            for (u32 keyGap : {0u, 3u, 8u}) {
                std::fill((char16_t*)pages, storedEnd, u'x');
                std::fill((char16_t*)(pages + 2 * page), keyEnd, u'y');
                // The extra 1 leaves room for the terminator: with a gap of 0 it is the last
                // character before the unreadable page.
                char16_t* stored = storedEnd - storedGap - pair.stored.size() - 1;
                char16_t* key = keyEnd - keyGap - pair.key.size() - 1;
                std::copy(pair.stored.begin(), pair.stored.end(), stored);
                stored[pair.stored.size()] = 0;
                std::copy(pair.key.begin(), pair.key.end(), key);
                key[pair.key.size()] = 0;
                CHashKeyStr node;
                node.SetString(stored);
                // StrCmpI returns zero for equal texts, hence the negation.
                ASSERT_EQ(node.Equals(key), !StrCmpI(stored, key))
                    << "stored " << std::string(pair.stored.begin(), pair.stored.end()) << ", key "
                    << std::string(pair.key.begin(), pair.key.end()) << ", gaps " << storedGap << " and " << keyGap;
            }
        }
    }
    munmap(pages, 4 * page);
}

TEST(THash, EightAndSixteenByteKeys) {
    THash<WideNode, THashKeyVal<u64>> wide(LINK_OFFSET(WideNode, m_hashLink));
    THash<Node128, THashKeyVal<Key128>> big(LINK_OFFSET(Node128, m_hashLink));
    std::vector<WideNode> wideNodes(50);
    std::vector<Node128> bigNodes(50);
    for (u32 i = 0; i < 50; ++i) {
        // The low half is 7 in every key, so a compare that used only 32 bits would take them all
        // for equal.
        wideNodes[i].SetKey((u64)i << 32 | 7);  // differ only in the high half
        wide.Add(&wideNodes[i], wideNodes[i].GetHash());
        // Only the last word differs here, and the probe below changes only the first, so a
        // compare has to cover both ends of the 16 bytes.
        bigNodes[i].SetKey(Key128{{1, 2, 3, i}});
        big.Add(&bigNodes[i], bigNodes[i].GetHash());
    }
    u64 key = 17ull << 32 | 7;
    EXPECT_EQ(THashKeyVal<u64>::Hash(key), HashKey64(&key));
    EXPECT_EQ(wide.Find(key), &wideNodes[17]);
    // 17 is the high half of a stored key, but as a key of its own it has 17 in the low half and
    // must not match.
    EXPECT_EQ(wide.Find(17), nullptr);
    Key128 probe{{1, 2, 3, 33}};
    EXPECT_EQ(THashKeyVal<Key128>::Hash(probe), HashKey128(&probe));
    EXPECT_EQ(big.Find(probe), &bigNodes[33]);
    probe.words[0] = 0;
    EXPECT_EQ(big.Find(probe), nullptr);
}

TEST(THash, DestructionUnlinksEveryNode) {
    std::vector<IdNode> nodes(40);
    {
        THash<IdNode, THashKeyVal<u32>> table(LINK_OFFSET(IdNode, m_hashLink));
        for (u32 i = 0; i < 40; ++i) {
            nodes[i].SetKey(i);
            table.Add(&nodes[i], nodes[i].GetHash());
        }
    }
    for (IdNode& node : nodes) {
        // Both links must be cleared when the table goes first. Otherwise the nodes, destroyed
        // later, would unlink themselves from lists that no longer exist.
        EXPECT_FALSE(node.m_hashLink.m_linkToFull.IsLinked());
        EXPECT_FALSE(node.m_hashLink.m_linkToSlot.IsLinked());
    }
}

TEST(THash, DestroyedNodesLeaveTheTable) {
    THash<IdNode, THashKeyVal<u32>> table(LINK_OFFSET(IdNode, m_hashLink));
    IdNode kept;
    kept.SetKey(1);
    table.Add(&kept, kept.GetHash());
    {
        // Shares the key of kept and is destroyed while still linked. Its links take it out of
        // both lists, so the lookups and the count below see only kept.
        IdNode temporary;
        temporary.SetKey(1);
        table.Add(&temporary, temporary.GetHash());
    }
    EXPECT_EQ(table.Find(1), &kept);
    EXPECT_EQ(table.FindNext(&kept, 1), nullptr);
    EXPECT_EQ(table.Count(), 1u);
}

TEST(THashDeathTest, SlotCountMustBeAPowerOfTwoOfAtLeastTwo) {
    THash<RawNode> table(LINK_OFFSET(RawNode, m_hashLink));
    // 12 & 11 is 8, so the power-of-two check fails. 1 & 0 is 0 and would pass it, which is why
    // the minimum of 2 is checked separately.
    EXPECT_EXIT(table.SetSlotCount(12), testing::ExitedWithCode(1), "!\\(count & \\(count - 1\\)\\)");
    EXPECT_EXIT(table.SetSlotCount(1), testing::ExitedWithCode(1), "count >= 2");
}
