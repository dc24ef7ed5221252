/*
 * Compares a request counter with the value last taken, so requests made before a take merge:
 * three request() calls give one true from takePending(), then false.
 */
#include "presentation/providers/coached_session_cue.h"

CoachedSessionCue& CoachedSessionCue::instance() {
    static CoachedSessionCue cue;
    return cue;
}

void CoachedSessionCue::request() {
    CoachedSessionCue& c = instance();
    ++c.m_requests;
    Q_EMIT c.requested(c.m_requests);
}

bool CoachedSessionCue::takePending() {
    CoachedSessionCue& c = instance();
    if (c.m_requests == c.m_lastHandled) return false;
    c.m_lastHandled = c.m_requests;
    return true;
}

void CoachedSessionCue::resetForTest() {
    m_requests = 0;
    m_lastHandled = 0;
}
