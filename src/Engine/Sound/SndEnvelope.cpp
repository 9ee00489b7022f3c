#include "Engine/Sound/SndEnvelope.h"

#include "Engine/Sound/SndUtility.h"

void SndFader::Set(f32 target, u32 ms) {
    const u32 now = SndGetNow();
    m_startTime   = now;
    m_endTime     = now + ms;
    // The current value holds the master scale: starting from it would apply the master twice,
    // a jump down at the start of every fade while the master volume is below full.
    m_start       = m_amplitude;
    m_target      = target;
    m_active      = 1;
}

void SndFader::SetMaster(f32 scale) {
    m_master = scale;
    m_active = 1;
}

void SndFader::Tick() {
    const u32 now = SndGetNow();
    if ((i32)(now - m_endTime) <= 0 && (i32)(m_startTime - m_endTime) < 0) {
        const u32 span = m_endTime - m_startTime;
        const f32 t    = (f32)(now - m_startTime) / (f32)(span ? span : 1);
        f32       amp  = m_start + t * (m_target - m_start);
        amp            = amp < 0.0f ? 0.0f : amp > 1.0f ? 1.0f : amp;
        m_amplitude    = amp;
        m_current      = SndVolumeToAttenuation(m_master * amp);
    } else {
        m_amplitude = m_target;
        m_current   = SndVolumeToAttenuation(m_target * m_master);
        m_active    = 0;
    }
}
