// Owner rings: circular doubly linked rings of nodes that all carry the same owner, used to
// tie resources to the object that owns them so that the owner can release them all.
//
//   RingNode       node to embed in a record {previous, next, owner}
//   RingInit       make a node a ring of its own with no owner
//   RingInsert     add a lone node to a ring; it takes the ring's owner
//   RingRemove     take a node out of its ring; it is left alone with no owner
//   RingIsAlone    whether a node forms a ring by itself
//   RingSetOwner   set the owner of every node of a ring
//   RingDissolve   split a ring into lone nodes without owners
//
// A node alone points to itself both ways. Every operation costs O(1) except RingSetOwner
// and RingDissolve, which walk the ring.
#pragma once

#include "Base/Os/Types.h"

struct RingNode {
    RingNode* m_prev;
    RingNode* m_next;
    void*     m_owner;

    RingNode() : m_prev(this), m_next(this), m_owner(nullptr) {}
    // A copy would point into the original's ring.
    RingNode(const RingNode&) = delete;
    RingNode& operator=(const RingNode&) = delete;
};

void RingInit(RingNode* node);                       // for nodes in raw memory; forgets any ring it was in
void RingInsert(RingNode* ring, RingNode* node);     // node after ring; asserts "RingIsAlone(node)"
void RingRemove(RingNode* node);                     // a lone node stays as it is, but loses its owner
bool RingIsAlone(const RingNode* node);
void RingSetOwner(RingNode* node, void* owner);      // node and every node of its ring
void RingDissolve(RingNode* node);                   // every node of node's ring, node included
