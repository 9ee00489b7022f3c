// Envelopes: values that move between timed keys, and the faders of the sound types.
//
//   SndEnvelope<T>   keys {value, time} ordered by time from 0; AddKey, Step (i32 and f32 forms)
//   SndFader         a type's volume moving toward a target scale over a time, with a master scale
//
// Game thread only.
#pragma once

#include "Base/Os/Err.h"
#include "Base/Os/Types.h"
#include "Base/Rtl/Array.h"

constexpr u32 SND_ENVELOPE_GROWTH = 32;

template <class T>
struct SndEnvelopeKey {
    T   value;
    u32 time;  // ms since the envelope started
};

template <class T>
class SndEnvelope {
public:
    // 0 when keys exist and time is below the last key's; an empty envelope gets (value, 0)
    // first when time is not 0.
    u32 AddKey(T value, u32 time) {
        const u32 count = m_keys.Count();
        if (count && time < m_keys[count - 1].time)
            return 0;
        if (!count && time)
            m_keys.Add({value, 0});
        m_keys.Add({value, time});
        return 1;
    }

    // Moves the envelope on by dt ms; the value between the keys around the elapsed time, the
    // last key's value after it. Asserts "m_keys.Count()".
    T Step(u32 dt) {
        ASSERT_MSG(m_keys.Count(), "m_keys.Count()");
        m_elapsed += dt;
        while (m_index + 1 < m_keys.Count()) {
            const SndEnvelopeKey<T>& a = m_keys[m_index];
            const SndEnvelopeKey<T>& b = m_keys[m_index + 1];
            if (m_elapsed < b.time) {
                const f32 t = (f32)(m_elapsed - a.time) / (f32)(b.time - a.time);
                return (T)((f32)a.value + ((f32)b.value - (f32)a.value) * t);
            }
            ++m_index;
        }
        return m_keys[m_keys.Count() - 1].value;
    }

    bool IsDone() const { return m_index + 1 >= m_keys.Count(); }  // past the last key
    u32  Count() const { return m_keys.Count(); }
    T    First() const { return m_keys.Count() ? m_keys[0].value : T{}; }
    const SndEnvelopeKey<T>& Key(u32 index) const { return m_keys[index]; }
    void Clear() {
        m_keys.Clear();
        m_index   = 0;
        m_elapsed = 0;
    }

private:
    TArray<SndEnvelopeKey<T>> m_keys{SND_ENVELOPE_GROWTH};
    u32                       m_index   = 0;
    u32                       m_elapsed = 0;
};

// A sound type's volume envelope (also the room-effect mix level). Times come from SndGetNow.
class SndFader {
public:
    void Set(f32 target, u32 ms);  // from the amplitude it stands at toward target over ms
    void SetMaster(f32 scale);     // the scale every value is multiplied by
    void Tick();                   // the value at SndGetNow; inactive after the end time
    i32  GetCurrent() const { return m_current; }
    bool IsActive() const { return m_active != 0; }
    f32  GetMaster() const { return m_master; }

private:
    f32 m_master    = 1.0f;
    f32 m_amplitude = 1.0f;  // where the fade stands, before the master scale
    f32 m_start     = 1.0f;
    f32 m_target    = 1.0f;
    u32 m_startTime = 0;
    u32 m_endTime   = 0;
    i32 m_current   = 0;
    u32 m_active    = 0;
};
