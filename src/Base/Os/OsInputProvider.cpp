// Input providers: other parts of the program that deliver input records and may show an
// on-screen keyboard, polled in descending priority once per event pump.
#include "Base/Os/OsInput.h"

#include "Base/Os/Err.h"
#include "Base/Os/Mem.h"
#include "Base/Rtl/List.h"

#include <new>

namespace {

// The provider is a borrowed pointer: removal frees the node alone, so a provider must stay alive
// until it has been removed.
struct ProviderNode {
    OsInputProvider*    provider;
    u32                 priority;
    TLink<ProviderNode> link;
};

// Built on first use, so a registration made during static initialization still finds a
// constructed list.
TList<ProviderNode>& Providers() {
    static TList<ProviderNode> s_providers{LINK_OFFSET(ProviderNode, link)};
    return s_providers;
}

// Asks the providers anew on each call, in list order, so the answer follows their current
// availability.
OsInputProvider* FirstAvailable() {
    for (ProviderNode* node = Providers().Head(); node; node = Providers().Next(node))
        if (node->provider->OskIsAvailable())
            return node->provider;
    return nullptr;
}

}  // namespace

void OsInputAddProvider(OsInputProvider* provider, u32 priority) {
    ASSERT(provider);
    auto* node = new (MemAlloc(sizeof(ProviderNode), 0, __FILE__, __LINE__)) ProviderNode{provider, priority, {}};
    TList<ProviderNode>& list = Providers();
    for (ProviderNode* at = list.Head(); at; at = list.Next(at)) {
        // The strict comparison puts a newcomer behind its equals: with 5, 3, 3 listed, a 4 goes
        // before the first 3, while another 3 reaches the tail.
        if (at->priority < priority) {
            list.Link(node, LIST_LINK_BEFORE, at);
            return;
        }
    }
    list.LinkTail(node);
}

void OsInputRemoveProvider(OsInputProvider* provider) {
    TList<ProviderNode>& list = Providers();
    for (ProviderNode* at = list.Head(); at; at = list.Next(at)) {
        if (at->provider == provider) {
            list.Unlink(at);
            // The node was made by placement new in a MemAlloc block, so its destructor is run by
            // hand before the block is freed.
            at->~ProviderNode();
            MemFree(at);
            return;
        }
    }
}

void OsInputPollProviders(OsInputCallback callback, void* context) {
    ASSERT(callback);
    TList<ProviderNode>& list = Providers();
    // The successor is read before Poll runs, so that node must stay registered during the call.
    for (ProviderNode* at = list.Head(); at;) {
        ProviderNode* next = list.Next(at);  // a provider may remove itself while it delivers
        at->provider->Poll(callback, context);
        at = next;
    }
}

int OsInputOskShow(const float rect[4]) {
    ASSERT(rect);
    OsInputProvider* provider = FirstAvailable();
    return provider ? provider->OskShow(rect) : 0;
}

void OsInputOskHide() {
    if (OsInputProvider* provider = FirstAvailable())
        provider->OskHide();
}
