/*
 * Links and unlinks ring nodes; because a lone node points to itself, splicing needs no null
 * checks and the walks start and stop at the same node.
 */
#include "Base/Rtl/Ring.h"

#include "Base/Os/Err.h"

void RingInit(RingNode* node) {
    ASSERT(node);
    node->m_prev = node;
    node->m_next = node;
    node->m_owner = nullptr;
}

bool RingIsAlone(const RingNode* node) {
    ASSERT(node);
    return node->m_next == node;
}

void RingInsert(RingNode* ring, RingNode* node) {
    ASSERT(ring);
    ASSERT(node);
    ASSERT(RingIsAlone(node));
    node->m_prev = ring;
    node->m_next = ring->m_next;
    // Must come before the next line, which overwrites the old ring->m_next.
    ring->m_next->m_prev = node;
    ring->m_next = node;
    node->m_owner = ring->m_owner;
}

void RingRemove(RingNode* node) {
    ASSERT(node);
    node->m_prev->m_next = node->m_next;
    node->m_next->m_prev = node->m_prev;
    RingInit(node);
}

void RingSetOwner(RingNode* node, void* owner) {
    ASSERT(node);
    RingNode* at = node;
    do {
        at->m_owner = owner;
        at = at->m_next;
    } while (at != node);
}

void RingDissolve(RingNode* node) {
    ASSERT(node);
    RingNode* at = node;
    do {
        // Read first, since RingInit points the node back at itself.
        RingNode* next = at->m_next;
        RingInit(at);
        at = next;
    } while (at != node);
}
