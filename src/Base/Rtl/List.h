// Intrusive doubly linked lists: a node carries one TLink for each list it can be on.
//
//   CLink, TLink<T>     a node's link; unlinks itself when destroyed; a copy starts unlinked
//   CListBase           the untyped list: link, unlink, splice, unlink all
//   TList<T>            the typed list: Head, Tail, Next, Prev, Link, LinkHead, LinkTail,
//                       Unlink, Splice, UnlinkAll, SetLinkOffset
//   LINK_OFFSET         byte offset of a link member inside its node
//
// A link's next pointer holds the next node's address; at the list's end it holds the
// terminator's address minus the link offset with bit 0 set (the terminator tag), so a node
// finds both neighbours through its own link: linking and unlinking never search or allocate.
// Lists never own their nodes, and no list locks: the owner serialises access.
#pragma once

#include "Base/Os/Err.h"
#include "Base/Os/Types.h"

#include <cstddef>

constexpr u32 LIST_LINK_AFTER  = 1;
constexpr u32 LIST_LINK_BEFORE = 2;
constexpr i32 LINK_OFFSET_UNINIT = (i32)0xdddddddd;

// Nodes usually derive from a key or object class, which makes them non-standard-layout; their
// single non-virtual inheritance keeps offsetof exact on the compilers we build with.
#define LINK_OFFSET(Type, member)                                                               \
    ([]() constexpr {                                                                           \
        _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Winvalid-offsetof\"") \
        return (i32)offsetof(Type, member);                                                     \
        _Pragma("GCC diagnostic pop")                                                           \
    }())

inline bool TermCheck(const void* ptr) {  // true for a tagged (end-of-list) next pointer
    return ((unsigned_ptr)ptr & 1) != 0;
}
inline void* TermTag(const void* ptr) {
    return (void*)((unsigned_ptr)ptr | 1);
}
inline void* TermUntag(const void* ptr) {
    return (void*)((unsigned_ptr)ptr & ~(unsigned_ptr)1);
}
inline void LinkCheckNode(const void* ptr) {  // a node address must leave bit 0 free for the tag
    ASSERT(!TermCheck(ptr));
}

class CLink {
public:
    // An unlinked link points to itself; its tagged next pointer leads back to the link.
    CLink() {
        ASSERT(!((unsigned_ptr)this & 3));
        m_prevLink = this;
        m_nextNode = TermTag(this);
    }
    CLink(const CLink&) : CLink() {}
    CLink& operator=(const CLink&) { return *this; }
    ~CLink() { Unlink(); }

    bool IsLinked() const { return m_prevLink != this; }

    // The offset of this link inside its node, as its neighbours see it.
    i32 CalcLinkOffset() const {
        return (i32)((unsigned_ptr)this - (unsigned_ptr)TermUntag(m_prevLink->m_nextNode));
    }

    // Takes the link out of whatever list holds it; an unlinked link stays as it is.
    void Unlink() {
        CLink* prev = m_prevLink;
        unsigned_ptr offset = (unsigned_ptr)this - (unsigned_ptr)TermUntag(prev->m_nextNode);
        CLink* next = (CLink*)((unsigned_ptr)TermUntag(m_nextNode) + offset);
        next->m_prevLink = prev;
        prev->m_nextNode = m_nextNode;
        m_prevLink = this;
        m_nextNode = TermTag((const void*)((unsigned_ptr)this - offset));
    }
    // The same for a list that knows its link offset; a linked link must sit at that offset.
    void Unlink(i32 linkOffset) {
        if (!IsLinked())
            return;
        ASSERT(linkOffset == CalcLinkOffset());
        Unlink();
    }

    CLink* m_prevLink;  // the previous node's link, or the list's terminator
    void*  m_nextNode;  // the next node, or the tagged terminator value at the end
};

template <class T>
class TLink : public CLink {
public:
    T* Next() const { return TermCheck(m_nextNode) ? nullptr : (T*)m_nextNode; }  // null at the end
    // The previous node, or null at the head or when unlinked.
    // The previous node, or null at the head or when unlinked: the link before the previous
    // one names the previous node, unless the previous link is the terminator.
    T* Prev() const {
        void* node = m_prevLink->m_prevLink->m_nextNode;
        return TermCheck(node) ? nullptr : (T*)node;
    }
};

class CListBase {
public:
    explicit CListBase(i32 linkOffset = LINK_OFFSET_UNINIT) {
        ASSERT(!((unsigned_ptr)this & 3));
        m_linkOffset = linkOffset;
        ResetTerminator();
    }
    ~CListBase() {
        if (HeadNode())
            UnlinkAll();
        ResetTerminator();
    }
    CListBase(const CListBase&) = delete;
    CListBase& operator=(const CListBase&) = delete;

    void SetLinkOffset(i32 linkOffset) {  // the list must be empty
        ASSERT(!Head());
        m_linkOffset = linkOffset;
        ResetTerminator();
    }
    i32 LinkOffset() const { return m_linkOffset; }

    bool IsEmpty() const { return !HeadNode(); }
    void* Head() const { return HeadNode(); }

    // Links node after or before existingNode (null: the terminator, so AFTER puts the node at
    // the head and BEFORE at the tail), first unlinking it from whatever list holds it.
    void Link(void* node, u32 linkType, void* existingNode) {
        ASSERT(node != existingNode);
        ASSERT(m_linkOffset != LINK_OFFSET_UNINIT);
        ASSERT((linkType == LIST_LINK_AFTER) || (linkType == LIST_LINK_BEFORE));
        LinkCheckNode(node);
        CLink* link = LinkOf(node);
        link->Unlink(m_linkOffset);
        CLink* anchor = existingNode ? LinkOf(existingNode) : &m_terminator;
        CLink* prev = linkType == LIST_LINK_AFTER ? anchor : anchor->m_prevLink;
        void* next = prev->m_nextNode;
        link->m_prevLink = prev;
        link->m_nextNode = next;
        LinkOf(TermUntag(next))->m_prevLink = link;
        prev->m_nextNode = node;
    }
    void Unlink(void* node) {
        ASSERT(node);
        LinkOf(node)->Unlink(m_linkOffset);
    }

    // Moves the run firstNode..lastNode of list (null: its head, its tail) after or before
    // existingNode of this list (null: the terminator), in order and in one step.
    void Splice(CListBase* list, void* firstNode, void* lastNode, u32 linkType, void* existingNode);
    // Leaves every node unlinked (walking back from the tail) and the list empty; frees nothing.
    void UnlinkAll();

protected:
    CLink* LinkOf(const void* node) const { return (CLink*)((unsigned_ptr)node + m_linkOffset); }
    void*  NodeOf(const CLink* link) const { return (void*)((unsigned_ptr)link - m_linkOffset); }
    void*  HeadNode() const { return TermCheck(m_terminator.m_nextNode) ? nullptr : m_terminator.m_nextNode; }
    void*  TailNode() const {
        return m_terminator.m_prevLink == &m_terminator ? nullptr : NodeOf(m_terminator.m_prevLink);
    }
    void* NextNode(const void* node) const {
        void* next = LinkOf(node)->m_nextNode;
        return TermCheck(next) ? nullptr : next;
    }
    void* PrevNode(const void* node) const {
        const CLink* link = LinkOf(node);
        const CLink* prev = link->m_prevLink;
        return (prev == &m_terminator || prev == link) ? nullptr : NodeOf(prev);
    }

public:
    // Empties the list without touching its nodes: only for owners that have reset every
    // node's link themselves (the hash table drops whole slot arrays so).
    void ResetTerminator() {
        m_terminator.m_prevLink = &m_terminator;
        m_terminator.m_nextNode = TermTag((const void*)((unsigned_ptr)&m_terminator - m_linkOffset));
    }

    i32   m_linkOffset;  // of the TLink inside every node of this list
    CLink m_terminator;
};

template <class T>
class TList : public CListBase {
public:
    explicit TList(i32 linkOffset = LINK_OFFSET_UNINIT) : CListBase(linkOffset) {}

    T* Head() const { return (T*)HeadNode(); }
    T* Tail() const { return (T*)TailNode(); }
    T* Next(const T* node) const { return (T*)NextNode(node); }  // null after the tail
    T* Prev(const T* node) const { return (T*)PrevNode(node); }  // null before the head

    void Link(T* node, u32 linkType, T* existingNode) { CListBase::Link(node, linkType, existingNode); }
    void LinkHead(T* node) { CListBase::Link(node, LIST_LINK_AFTER, nullptr); }
    void LinkTail(T* node) { CListBase::Link(node, LIST_LINK_BEFORE, nullptr); }
    void Unlink(T* node) { CListBase::Unlink(node); }
    void Splice(TList* list, T* firstNode, T* lastNode, u32 linkType, T* existingNode) {
        CListBase::Splice(list, firstNode, lastNode, linkType, existingNode);
    }
    void Splice(TList* list) { CListBase::Splice(list, nullptr, nullptr, LIST_LINK_BEFORE, nullptr); }  // the whole of list, at the tail

    u32 Count() const {  // walks the list
        u32 count = 0;
        for (const T* node = Head(); node; node = Next(node))
            ++count;
        return count;
    }
};
