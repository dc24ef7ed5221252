#pragma once
// Carries "the player asked for a coached session" from the app bar to the goals screen, whose
// launch button then draws the eye. Process-wide: a request counter and the value last acted on.
// Each request is taken once, by whichever launch emphasis sees it first; one made while no goals
// screen exists is taken by the next one built. The value last acted on starts at the counter's
// own start, so a goals screen opened before any request stays still.
#include <QObject>

class CoachedSessionCue : public QObject {
    Q_OBJECT
public:
    static CoachedSessionCue& instance();
    // Adds one request; listeners hear `requested`.
    static void request();
    // True once per request: when the counter moved since the last take.
    static bool takePending();
    int requests() const { return m_requests; }
    int lastHandled() const { return m_lastHandled; }
    // For tests: both back to 0.
    void resetForTest();

Q_SIGNALS:
    void requested(int count);

private:
    CoachedSessionCue() = default;
    int m_requests = 0;
    int m_lastHandled = 0;
};
