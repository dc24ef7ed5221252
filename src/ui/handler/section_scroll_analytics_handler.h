#pragma once
// Reports how far, and into which section, the player scrolled on a screen: one event per second
// of scroll silence, suppressed for moves under 5 % within the same section.
#include "core/utils/clock.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

class QAbstractScrollArea;
class QWidget;

class SectionScrollAnalyticsHandler : public QObject {
    Q_OBJECT
public:
    using LogFn = std::function<void(const QString& event, const QVariantMap& params)>;
    SectionScrollAnalyticsHandler(QString eventName, std::vector<std::pair<QString, QPointer<QWidget>>> sections, LogFn log,
                                  std::function<QVariantMap()> paramsBuilder = nullptr, QObject* parent = nullptr);

    static constexpr qint64 kDebounceMs = 1000;
    static constexpr double kMinDepthDelta = 0.05;

    // Finds the nearest enclosing scroll area of `context` and listens to it.
    void attach(QWidget* context);
    void detach();
    // The section whose laid-out box shows the most height inside the viewport.
    QString mostVisibleSection() const;

private:
    void onScroll();
    void logSectionStop();

    QString m_eventName;
    std::vector<std::pair<QString, QPointer<QWidget>>> m_sections;
    LogFn m_log;
    std::function<QVariantMap()> m_params;
    QPointer<QAbstractScrollArea> m_area;
    QPointer<QWidget> m_context;
    QMetaObject::Connection m_conn;
    std::unique_ptr<ClockTimer> m_timer;
    double m_lastDepth = -1;
    QString m_lastSection;
    bool m_hasLastSection = false;
};
