#pragma once
// PLACEHOLDER until the hibernation work lands: the app never hibernates, so every reader sees
// `awake`. The real service (release caches, hide while a match is played, wake to front) keeps
// this interface.
#include <QObject>

enum class HibernationState { awake, hibernating };

class HibernationService : public QObject {
    Q_OBJECT
public:
    static HibernationService& instance();
    HibernationState state() const { return m_state; }
    bool isHibernating() const { return m_state == HibernationState::hibernating; }

Q_SIGNALS:
    void stateChanged(HibernationState state);

private:
    HibernationService() = default;
    HibernationState m_state = HibernationState::awake;
};
