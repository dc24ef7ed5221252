#pragma once
// The guided tour's position. This header holds what the provider tree creates: an inactive tour
// at stop 0 in first-run mode. Starting, advancing and ending the tour come with the tour overlay.
#include <QObject>

enum class TourMode { firstRun, replay, sessionEnd };

class TourProvider : public QObject {
    Q_OBJECT
public:
    explicit TourProvider(QObject* parent = nullptr) : QObject(parent) {}

    bool isActive() const { return m_isActive; }
    int stopIndex() const { return m_stopIndex; }
    bool isMiniTour() const { return m_isMiniTour; }
    TourMode mode() const { return m_mode; }

Q_SIGNALS:
    void changed();

private:
    bool m_isActive = false;
    int m_stopIndex = 0;
    bool m_isMiniTour = false;
    TourMode m_mode = TourMode::firstRun;
};
