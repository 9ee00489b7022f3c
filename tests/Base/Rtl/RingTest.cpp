/*
 * Checks circular, doubly linked rings of nodes that share one owner pointer. Nodes start alone,
 * are joined by insertion, and leave one at a time by removal or all together when the ring is
 * dissolved. Members turns a ring into a vector, so the tests can compare its order and verify its
 * links.
 */
#include "Base/Rtl/Ring.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Walks the ring from node both ways and checks that it is one consistent circle.
std::vector<RingNode*> Members(RingNode* node) {
    std::vector<RingNode*> forward;
    RingNode* at = node;
    do {
        // Stepping forward and then back must return to the same node, which catches a link
        // repaired on one side only.
        EXPECT_EQ(at->m_next->m_prev, at);
        forward.push_back(at);
        // The limit of 100 in the condition ends the walk if damaged links never lead back to the
        // start.
        at = at->m_next;
    } while (at != node && forward.size() < 100);
    return forward;
}

}  // namespace

TEST(Ring, NewNodeIsARingOfItsOwnWithoutOwner) {
    RingNode node;
    EXPECT_EQ(node.m_prev, &node);
    EXPECT_EQ(node.m_next, &node);
    EXPECT_EQ(node.m_owner, nullptr);
    EXPECT_TRUE(RingIsAlone(&node));
}

TEST(Ring, SetOwnerReachesEveryNodeFromAnyNode) {
    int device = 0, other = 0;
    RingNode head, a, b, c;
    RingSetOwner(&head, &device);
    // Each insertion goes directly behind the named node: head a, then head a b, then head c a b.
    RingInsert(&head, &a);
    RingInsert(&a, &b);
    RingInsert(&head, &c);
    EXPECT_EQ(b.m_owner, &device);  // inserted nodes take the ring's owner

    std::vector<RingNode*> members = Members(&head);
    EXPECT_EQ(members, (std::vector<RingNode*>{&head, &c, &a, &b}));
    RingSetOwner(&b, &other);
    for (RingNode* node : members)
        EXPECT_EQ(node->m_owner, &other);
}

TEST(Ring, DissolveLeavesLoneNodesWithoutOwner) {
    int device = 0;
    RingNode head, nodes[4];
    // Inserting behind head each time reverses the array, giving head, 3, 2, 1, 0, so the ring is
    // later dissolved from its middle.
    for (RingNode& node : nodes)
        RingInsert(&head, &node);
    RingSetOwner(&head, &device);

    RingDissolve(&nodes[2]);
    EXPECT_TRUE(RingIsAlone(&head));
    EXPECT_EQ(head.m_owner, nullptr);
    for (RingNode& node : nodes) {
        EXPECT_EQ(node.m_prev, &node);
        EXPECT_EQ(node.m_next, &node);
        EXPECT_EQ(node.m_owner, nullptr);
    }
}

TEST(Ring, DissolveOfALoneNodeOnlyDropsItsOwner) {
    int device = 0;
    RingNode node;
    RingSetOwner(&node, &device);
    RingDissolve(&node);
    EXPECT_EQ(node.m_next, &node);
    EXPECT_EQ(node.m_prev, &node);
    EXPECT_EQ(node.m_owner, nullptr);
}

TEST(Ring, RemoveKeepsTheRestOfTheRing) {
    int device = 0;
    RingNode head, a, b;
    RingInsert(&head, &a);
    RingInsert(&a, &b);
    RingSetOwner(&head, &device);

    // Removal joins head to b and clears only the owner of the removed node.
    RingRemove(&a);
    EXPECT_TRUE(RingIsAlone(&a));
    EXPECT_EQ(a.m_owner, nullptr);
    EXPECT_EQ(Members(&head), (std::vector<RingNode*>{&head, &b}));
    EXPECT_EQ(b.m_owner, &device);
}

TEST(Ring, InitMakesRawMemoryALoneNode) {
    alignas(RingNode) unsigned char raw[sizeof(RingNode)];
    // The fill pattern is neither null nor a link to the node itself, so the checks pass only if
    // RingInit sets the fields without a constructor having run.
    std::fill(std::begin(raw), std::end(raw), 0xCD);
    auto* node = reinterpret_cast<RingNode*>(raw);
    RingInit(node);
    EXPECT_TRUE(RingIsAlone(node));
    EXPECT_EQ(node->m_prev, node);
    EXPECT_EQ(node->m_owner, nullptr);
}

TEST(RingDeathTest, InsertingANodeOfAnotherRingAsserts) {
    RingNode a, b, c;
    // Now b belongs to the ring of a, and inserting it elsewhere would leave that ring's links
    // broken, so the insertion must assert.
    RingInsert(&a, &b);
    EXPECT_EXIT(RingInsert(&c, &b), testing::ExitedWithCode(1), "RingIsAlone\\(node\\)");
}
