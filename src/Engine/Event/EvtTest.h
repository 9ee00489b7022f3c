// Test controls of the event system's input state (never called by the program).
//
//   EventResetDispatchedStateForTest   forgets the dispatched input state
//   EventOsResetForTest                forgets the poll's translation state
#pragma once

void EventResetDispatchedStateForTest();
void EventOsResetForTest();  // forgets the translation state (held keys, buttons, lock, touches, size)
