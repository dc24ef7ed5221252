#pragma once
// The session's written summary on the session screen: its title, then a spinner with
// "Generating summary..." until the backend's analysis arrives, the analysis' text once it has, or
// why it could not be had.
#include "data/models/game_session/session_analytics_model.h"

#include <QWidget>
#include <optional>

class KitText;
class QHBoxLayout;

class SessionSummary : public QWidget {
    Q_OBJECT
public:
    static inline const QString kWaiting = QStringLiteral("Generating summary...");

    explicit SessionSummary(QWidget* parent = nullptr);
    // No analytics and no failure: the waiting row. A failure's message is shown in grey in place
    // of the spinner and the waiting text.
    void setState(const std::optional<SessionAnalyticsModel>& analytics, const std::optional<QString>& failureMessage);

    // Under a page header of the same name the panel's own title would only repeat it.
    void setTitleShown(bool shown);

    bool isWaiting() const { return m_waiting; }
    // The text shown under the title: the waiting text, the summary or the failure's message.
    QString shownText() const;

private:
    KitText* m_title;
    QWidget* m_titleGap;
    QWidget* m_waitingRow;
    QWidget* m_spinner;
    KitText* m_waitingText;
    KitText* m_text;
    bool m_waiting = true;
};
