/*
 * Moves a run of nodes between two lists by rewriting only the links at its ends and beside them,
 * whatever its length, and empties a list by resetting each node's link. Both treat the terminator
 * as one more link in a ring, so head and tail need no special case.
 */
#include "Base/Rtl/List.h"

void CListBase::Splice(CListBase* list, void* firstNode, void* lastNode, u32 linkType, void* existingNode) {
    ASSERT(m_linkOffset != LINK_OFFSET_UNINIT);
    ASSERT(m_linkOffset == list->m_linkOffset);
    const CLink* sourceTerminator = &list->m_terminator;
    ASSERT(sourceTerminator != &m_terminator);

    if (!firstNode) {
        firstNode = list->HeadNode();
        if (!firstNode)
            return;  // an empty run
    }
    if (!lastNode)
        lastNode = list->TailNode();

    CLink* anchor = existingNode ? LinkOf(existingNode) : &m_terminator;
    CLink* beforeLink;
    switch (linkType) {
        case LIST_LINK_AFTER:
            beforeLink = anchor;
            break;
        case LIST_LINK_BEFORE:
            beforeLink = anchor->m_prevLink;
            break;
        default:
            ErrAssert("No valid case for switch variable 'linkType'", __FILE__, __LINE__);
    }

    CLink* firstLink = LinkOf(firstNode);
    CLink* lastLink = LinkOf(lastNode);
    ASSERT(firstLink != beforeLink);
    ASSERT(firstNode);
    void* lastNextNode = lastLink->m_nextNode;
    ASSERT(lastNextNode);

    // Close the gap in the source.
    CLink* runPrev = firstLink->m_prevLink;
    runPrev->m_nextNode = lastNextNode;
    // With the source terminator at 0x1000 and offset 8, a run ending at the tail has next value
    // 0xFF9; untagged and offset, it gives 0x1000 again.
    LinkOf(TermUntag(lastNextNode))->m_prevLink = runPrev;

    // Insert the run after beforeLink.
    void* afterNode = beforeLink->m_nextNode;
    firstLink->m_prevLink = beforeLink;
    beforeLink->m_nextNode = firstNode;
    // Keeps the tag, so a run placed at the tail ends at this list's terminator.
    lastLink->m_nextNode = afterNode;
    LinkOf(TermUntag(afterNode))->m_prevLink = lastLink;
}

void CListBase::UnlinkAll() {
    CLink* link = m_terminator.m_prevLink;
    while (link != &m_terminator) {
        CLink* prev = link->m_prevLink;
        link->m_prevLink = link;
        // Tags the node's address, not the link's, so the link still yields its offset.
        link->m_nextNode = TermTag(NodeOf(link));
        link = prev;
    }
    ResetTerminator();
}
