// Interface state machine: where "next" and "back" lead from each page of a multi-page screen.
//
//   UiInterfaceState           current state and a {next, back} link per state (-1 = none)
//   Switch                     moves to a state that takes the current one's place in the chain
//   Next, Back                 follow the links
//
// States are small numbers the screen chooses. Every invalid state and every link from a state
// to itself is a broken invariant. Owned by its screen; no global state.
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/Array.h"

class UiInterfaceState {
public:
    static constexpr u32 NONE = 0xFFFFFFFF;

    UiInterfaceState(u32 count, u32 initialState);  // asserts "ValidateState(newState)"
    explicit UiInterfaceState(u32 count);            // current state NONE

    u32  GetState() const { return m_state; }
    u32  GetNext() const;                    // the current state's next link
    u32  GetBack() const;                    // the current state's back link
    void SetNext(u32 toState);               // the current state's next link
    void SetNext(u32 fromState, u32 toState);
    void SetBack(u32 fromState, u32 toState);
    void SetState(u32 newState);
    // 0 when toState is current; else toState takes the current state's place behind its back
    // link and becomes current: 1.
    u32 Switch(u32 toState);
    u32 Next();  // follows the next link (which must be set) and remembers the way back
    u32 Back();  // follows the back link (which must be set)
    bool ValidateState(u32 state) const { return state < m_links.Count(); }

private:
    struct Links {
        u32 next;
        u32 back;
    };
    u32           m_state;
    TArray<Links> m_links;
};
