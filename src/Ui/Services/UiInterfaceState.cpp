/*
 * Keeps the current page and a table of next and back links indexed by page number. The screen
 * sets the links up, then Next, Back and Switch move between pages, with Next and Switch also
 * rewriting links on the way. NONE marks an unset link or state; it is never below the page count,
 * so ValidateState rejects it.
 */
#include "Ui/Services/UiInterfaceState.h"

#include "Base/Os/Err.h"

UiInterfaceState::UiInterfaceState(u32 count) : m_state(NONE), m_links(count ? count : 1) {
    for (u32 i = 0; i < count; ++i)
        m_links.Add({NONE, NONE});
}

UiInterfaceState::UiInterfaceState(u32 count, u32 initialState) : UiInterfaceState(count) {
    SetState(initialState);
}

u32 UiInterfaceState::GetNext() const {
    const u32 fromState = m_state;
    ASSERT(ValidateState(fromState));
    return m_links[fromState].next;
}

u32 UiInterfaceState::GetBack() const {
    const u32 fromState = m_state;
    ASSERT(ValidateState(fromState));
    return m_links[fromState].back;
}

void UiInterfaceState::SetNext(u32 toState) {
    SetNext(m_state, toState);
}

void UiInterfaceState::SetNext(u32 fromState, u32 toState) {
    ASSERT(ValidateState(fromState));
    ASSERT(fromState != toState);
    m_links[fromState].next = toState;
}

void UiInterfaceState::SetBack(u32 fromState, u32 toState) {
    ASSERT(ValidateState(fromState));
    ASSERT(fromState != toState);
    m_links[fromState].back = toState;
}

void UiInterfaceState::SetState(u32 newState) {
    ASSERT(ValidateState(newState));
    m_state = newState;
}

// Example: page 0 leads to 1 and 1 leads back to 0. Switch(2) on page 1 makes 0 lead to 2 and 2
// back to 0. Page 2 keeps its own next link, and page 1 keeps both of its links.
u32 UiInterfaceState::Switch(u32 toState) {
    if (toState == m_state)
        return 0;
    ASSERT(ValidateState(toState));
    // Without a current state (the count-only constructor) there is no chain to take a place in.
    const u32 back = ValidateState(m_state) ? m_links[m_state].back : NONE;
    if (ValidateState(back))
        SetNext(back, toState);
    m_links[toState].back = back;
    m_state = toState;
    return 1;
}

u32 UiInterfaceState::Next() {
    const u32 fromState = m_state;
    ASSERT(ValidateState(fromState));
    const u32 newState = m_links[fromState].next;
    ASSERT(ValidateState(newState));
    // Overwrites any earlier back link, so Back returns to the page the user really came from.
    SetBack(newState, fromState);
    m_state = newState;
    return newState;
}

u32 UiInterfaceState::Back() {
    const u32 fromState = m_state;
    ASSERT(ValidateState(fromState));
    const u32 newState = m_links[fromState].back;
    ASSERT(ValidateState(newState));
    // The links stay as they are, so Next can go forward again.
    m_state = newState;
    return newState;
}
