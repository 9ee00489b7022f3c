// The owner thread of a back end.
#include "Engine/Gr/BackEnd/BackEndTable.h"

#include <unistd.h>

void CBackEndOwner::Take() {
    const u32 threadId = (u32)gettid();
    u32       expected = 0;
    if (!m_threadId.compare_exchange_strong(expected, threadId, std::memory_order_acq_rel))
        ASSERT_MSG(expected == threadId, "s_threadId == threadId");
}
