/*
 * Checks an intrusive list whose links sit inside the nodes: a TList is told the offset of a TLink
 * member and threads the nodes through it. Many tests build a small list, change it with Link,
 * Splice or Unlink, and read it back through both Forward and Backward, because a wrong previous
 * link would not show in a forward walk. One test runs random steps against a std::list as a
 * model. Others inspect the terminator and the link fields directly, or destroy a node or a list
 * while it is still linked.
 */
#include "Base/Rtl/List.h"

#include <gtest/gtest.h>

#include <list>
#include <memory>
#include <random>
#include <vector>

namespace {

// Two links let one node sit on two lists at once; which link a list uses is fixed by the
// LINK_OFFSET passed to it.
struct Node {
    int value = 0;
    TLink<Node> m_link;
    TLink<Node> m_otherLink;
};

std::vector<int> Forward(const TList<Node>& list) {
    std::vector<int> values;
    for (Node* node = list.Head(); node; node = list.Next(node))
        values.push_back(node->value);
    return values;
}

// Walks from the tail by Prev and inserts each value at the front, so the result reads in list
// order and can be compared with the same expected vector as Forward.
std::vector<int> Backward(const TList<Node>& list) {
    std::vector<int> values;
    for (Node* node = list.Tail(); node; node = list.Prev(node))
        values.insert(values.begin(), node->value);
    return values;
}

std::vector<int> Values(const std::list<int>& oracle) {
    return std::vector<int>(oracle.begin(), oracle.end());
}

}  // namespace

TEST(TList, EmptyListHasNoHeadOrTail) {
    TList<Node> list(LINK_OFFSET(Node, m_link));
    EXPECT_EQ(list.Head(), nullptr);
    EXPECT_EQ(list.Tail(), nullptr);
    EXPECT_TRUE(list.IsEmpty());
}

TEST(TList, OneNodeIsHeadAndTailAndUnlinksToAnEmptyList) {
    TList<Node> list(LINK_OFFSET(Node, m_link));
    Node node;
    list.LinkTail(&node);
    EXPECT_EQ(list.Head(), &node);
    EXPECT_EQ(list.Tail(), &node);
    EXPECT_TRUE(node.m_link.IsLinked());
    EXPECT_EQ(node.m_link.Next(), nullptr);
    EXPECT_EQ(node.m_link.Prev(), nullptr);
    list.Unlink(&node);
    EXPECT_FALSE(node.m_link.IsLinked());
    // In an empty list the terminator's previous link points back at the terminator itself, and
    // its next pointer carries the tag that TermCheck recognises as the end rather than a node.
    EXPECT_EQ(list.m_terminator.m_prevLink, &list.m_terminator);
    EXPECT_TRUE(TermCheck(list.m_terminator.m_nextNode));
    EXPECT_EQ(node.m_link.m_nextNode, TermTag(&node));  // unlinked: its own node, tagged
    list.Unlink(&node);  // unlinking an unlinked node changes nothing
    EXPECT_TRUE(list.IsEmpty());
}

TEST(TList, RandomLinksAndUnlinksMatchAStdList) {
    std::mt19937 random(77);
    TList<Node> list(LINK_OFFSET(Node, m_link));
    std::vector<Node> nodes(64);
    std::list<int> oracle;
    // Returns end() when the value is not in the model; the last loop uses this to check IsLinked
    // for the nodes left out.
    auto find = [&](int value) {
        for (auto it = oracle.begin(); it != oracle.end(); ++it)
            if (*it == value)
                return it;
        return oracle.end();
    };
    auto remove = [&](int value) {
        auto it = find(value);
        if (it != oracle.end())
            oracle.erase(it);
    };
    for (int i = 0; i < 64; ++i)
        nodes[i].value = i;
    for (int step = 0; step < 3000; ++step) {
        Node* node = &nodes[random() % 64];
        // About a quarter of the steps pass null. So do those where the pick is the moved node
        // itself, which Link asserts against, or a node that is not on the list and so marks no
        // position.
        Node* existing = random() % 4 ? &nodes[random() % 64] : nullptr;
        if (existing && (existing == node || !existing->m_link.IsLinked()))
            existing = nullptr;
        switch (random() % 3) {
            case 0:  // after: null puts the node at the head
                list.Link(node, LIST_LINK_AFTER, existing);
                // Link moves a node that is already linked, so the model takes the old entry out
                // before it inserts. existing differs from node, so its entry is still there to be
                // found.
                remove(node->value);
                oracle.insert(existing ? std::next(find(existing->value)) : oracle.begin(), node->value);
                break;
            case 1:  // before: null puts the node at the tail
                list.Link(node, LIST_LINK_BEFORE, existing);
                remove(node->value);
                oracle.insert(existing ? find(existing->value) : oracle.end(), node->value);
                break;
            case 2:
                list.Unlink(node);
                remove(node->value);
                break;
        }
        // Comparing after each step stops the test at the first step that went wrong, and the
        // fixed seed makes the same step fail again.
        ASSERT_EQ(Forward(list), Values(oracle)) << step;
        ASSERT_EQ(Backward(list), Values(oracle)) << step;
    }
    for (Node& node : nodes)
        EXPECT_EQ(node.m_link.IsLinked(), find(node.value) != oracle.end());
    list.UnlinkAll();
}

TEST(TList, LinkingANodeOfAnotherListMovesIt) {
    TList<Node> a(LINK_OFFSET(Node, m_link)), b(LINK_OFFSET(Node, m_link));
    Node n1, n2;
    n1.value = 1, n2.value = 2;
    a.LinkTail(&n1);
    a.LinkTail(&n2);
    // Both lists thread through m_link, and a node has one place per link, so linking n1 into b
    // has to take it out of a.
    b.LinkHead(&n1);
    EXPECT_EQ(Forward(a), std::vector<int>{2});
    EXPECT_EQ(Forward(b), std::vector<int>{1});
    b.UnlinkAll();
    a.UnlinkAll();
}

TEST(TList, ANodeCanBeOnTwoListsThroughTwoLinks) {
    TList<Node> a(LINK_OFFSET(Node, m_link)), b(LINK_OFFSET(Node, m_otherLink));
    Node n[3];
    for (int i = 0; i < 3; ++i) {
        n[i].value = i;
        a.LinkTail(&n[i]);
        b.LinkHead(&n[i]);
    }
    EXPECT_EQ(Forward(a), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(Forward(b), (std::vector<int>{2, 1, 0}));
    // This undoes m_link alone; b threads through m_otherLink and keeps all three nodes.
    a.Unlink(&n[1]);
    EXPECT_EQ(Forward(b), (std::vector<int>{2, 1, 0}));
    EXPECT_EQ(b.Count(), 3u);
}

TEST(TList, SplicingTheWholeListLeavesTheSourceEmpty) {
    TList<Node> source(LINK_OFFSET(Node, m_link)), target(LINK_OFFSET(Node, m_link));
    Node n[5];
    for (int i = 0; i < 5; ++i) {
        n[i].value = i;
        (i < 3 ? source : target).LinkTail(&n[i]);
    }
    // Null first and last stand for the source's head and tail, so 0, 1, 2 land after node 3 and
    // before node 4.
    target.Splice(&source, nullptr, nullptr, LIST_LINK_AFTER, &n[3]);
    EXPECT_TRUE(source.IsEmpty());
    EXPECT_EQ(source.m_terminator.m_prevLink, &source.m_terminator);
    EXPECT_EQ(Forward(target), (std::vector<int>{3, 0, 1, 2, 4}));
    EXPECT_EQ(Backward(target), (std::vector<int>{3, 0, 1, 2, 4}));
    target.Splice(&source);  // an empty run does nothing
    EXPECT_EQ(target.Count(), 5u);
}

TEST(TList, SpliceMovesARunInOrder) {
    struct Row {
        int first, last;  // -1: null (the source's head or tail)
        u32 linkType;
        int existing;     // -1: null (the terminator)
        std::vector<int> source, target;
    };
    // With a null existing node, BEFORE appends and AFTER prepends. The fourth row takes the run
    // from node 2 to the tail and puts it after 10, which gives 10, 2, 3, 11 and leaves 0, 1
    // behind.
    const Row rows[] = {
        {1, 2, LIST_LINK_BEFORE, -1, {0, 3}, {10, 11, 1, 2}},
        {1, 2, LIST_LINK_AFTER, -1, {0, 3}, {1, 2, 10, 11}},
        {0, 0, LIST_LINK_BEFORE, 11, {1, 2, 3}, {10, 0, 11}},
        {2, -1, LIST_LINK_AFTER, 10, {0, 1}, {10, 2, 3, 11}},
        {-1, 1, LIST_LINK_BEFORE, 10, {2, 3}, {0, 1, 10, 11}},
        {3, 3, LIST_LINK_AFTER, 11, {0, 1, 2}, {10, 11, 3}},
    };
    for (const Row& row : rows) {
        TList<Node> source(LINK_OFFSET(Node, m_link)), target(LINK_OFFSET(Node, m_link));
        Node s[4], t[2];
        for (int i = 0; i < 4; ++i)
            s[i].value = i, source.LinkTail(&s[i]);
        for (int i = 0; i < 2; ++i)
            t[i].value = 10 + i, target.LinkTail(&t[i]);
        // Target values start at 10, so an existing value of 11 means t[1]; negative entries
        // become null.
        target.Splice(&source, row.first < 0 ? nullptr : &s[row.first], row.last < 0 ? nullptr : &s[row.last],
                      row.linkType, row.existing < 0 ? nullptr : &t[row.existing - 10]);
        EXPECT_EQ(Forward(source), row.source);
        EXPECT_EQ(Backward(source), row.source);
        EXPECT_EQ(Forward(target), row.target);
        EXPECT_EQ(Backward(target), row.target);
        source.UnlinkAll();
        target.UnlinkAll();
    }
}

TEST(TList, UnlinkAllLeavesEveryNodeUnlinked) {
    TList<Node> list(LINK_OFFSET(Node, m_link));
    Node n[4];
    for (Node& node : n)
        list.LinkTail(&node);
    list.UnlinkAll();
    EXPECT_TRUE(list.IsEmpty());
    for (Node& node : n) {
        EXPECT_FALSE(node.m_link.IsLinked());
        EXPECT_EQ(node.m_link.m_nextNode, TermTag(&node));
    }
}

TEST(TList, DestroyingALinkedNodeUnlinksIt) {
    TList<Node> list(LINK_OFFSET(Node, m_link));
    Node first, last;
    first.value = 1, last.value = 3;
    list.LinkTail(&first);
    {
        // middle dies at the end of this block while linked between first and last. Its link must
        // join the two neighbours, or the list would keep a pointer to a dead stack object.
        Node middle;
        middle.value = 2;
        list.Link(&middle, LIST_LINK_AFTER, &first);
        list.LinkTail(&last);
        EXPECT_EQ(Forward(list), (std::vector<int>{1, 2, 3}));
    }
    EXPECT_EQ(Forward(list), (std::vector<int>{1, 3}));
    EXPECT_EQ(Backward(list), (std::vector<int>{1, 3}));
}

TEST(TList, DestroyingAListUnlinksItsNodes) {
    // The node outlives the list here, so destroying the list has to leave the node's link
    // unlinked instead of pointing at a terminator that is gone.
    Node node;
    {
        TList<Node> list(LINK_OFFSET(Node, m_link));
        list.LinkTail(&node);
    }
    EXPECT_FALSE(node.m_link.IsLinked());
}

TEST(TListDeathTest, MisuseAsserts) {
    TList<Node> list(LINK_OFFSET(Node, m_link));
    Node node;
    list.LinkTail(&node);
    // The patterns match the text of the failed assertion. The node stays linked in this process
    // throughout, which the SetLinkOffset case needs: changing the offset is refused while the
    // list has a head.
    EXPECT_EXIT(list.Link(&node, LIST_LINK_AFTER, &node), testing::ExitedWithCode(1), "node != existingNode");
    EXPECT_EXIT(list.Splice(&list), testing::ExitedWithCode(1), "sourceTerminator != &m_terminator");
    EXPECT_EXIT(list.SetLinkOffset(0), testing::ExitedWithCode(1), "!Head\\(\\)");
    // A list built without an offset cannot find the link inside a node, so linking is refused.
    TList<Node> uninit;
    EXPECT_EXIT(uninit.LinkTail(&node), testing::ExitedWithCode(1), "m_linkOffset != LINK_OFFSET_UNINIT");
    list.UnlinkAll();
}
