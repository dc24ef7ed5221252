#pragma once
// The first panel of the performance profile: the identity card (avatar, name, last played, rank and
// the coach's summary) beside the overall score card, 9 : 5.
#include <QWidget>
#include <optional>

class CoachLine;
class OverallScoreCard;
class TourAnchor;

struct ProfileOverviewCardConfig {
    QString playerName = QStringLiteral("Unknown");
    QString photoUrl;
    std::optional<qint64> rank;
    std::optional<QString> lastPlayed;
    int matchCount = 0;
    double averageScore = 0.0;
    QString summary;
    QString deltaText = QStringLiteral("0%");
    std::optional<bool> deltaUp;
    bool deltaPlaceholder = false;
    bool metricsHidden = false;
    // The tour anchor put on the coach line.
    const TourAnchor* summaryKey = nullptr;
};

class ProfileOverviewCard : public QWidget {
    Q_OBJECT
public:
    explicit ProfileOverviewCard(ProfileOverviewCardConfig config, QWidget* parent = nullptr);
    ~ProfileOverviewCard() override;
    const ProfileOverviewCardConfig& config() const { return m_config; }

    struct RankText {
        QString text;
        bool known = false;
    };
    // The looked-up name upper-cased, with the star digit (rank mod 10, for ranks of 10 and more,
    // only 1 to 5); "Unranked" without a table entry.
    static RankText rankTextFor(std::optional<qint64> rank);
    // "Last played <date>" ("Not Available" without one) and, from one match, " · N matches in window".
    static QString lastPlayedLine(const std::optional<QString>& lastPlayed, int matchCount);
    static bool showsDelta(const ProfileOverviewCardConfig& c);
    // What a screen reader says for the identity card when Tab reaches it: who, the rank, when
    // last played and the coach's summary.
    static QString spokenIdentity(const ProfileOverviewCardConfig& c);

    OverallScoreCard* scoreCard() const { return m_score; }
    QWidget* identityCard() const { return m_identity; }
    CoachLine* coachLine() const { return m_coach; }

private:
    ProfileOverviewCardConfig m_config;
    QWidget* m_identity = nullptr;
    OverallScoreCard* m_score = nullptr;
    CoachLine* m_coach = nullptr;
};
