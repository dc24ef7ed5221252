#pragma once
// View records of one match card on the session summary, built there from the match-end figures.
#include "core/json/model_support.h"

#include <optional>

class SessionStat {
public:
    SessionStat(QString label, QString value, QString benchmark = QString())
        : m_label(std::move(label)), m_value(std::move(value)), m_benchmark(std::move(benchmark)) {}
    VX_FIELD(QString, label)      // "N/W:", "XPM:", ...
    VX_FIELD(QString, value)      // formatted figure
    VX_FIELD(QString, benchmark)  // "/..." or empty
};

class MatchData {
public:
    MatchData(std::optional<QString> matchId, QString heroName, QString heroIconPath, QString role,
              QString facetSelected, QString date, QString duration, std::vector<SessionStat> stats,
              std::optional<double> score, QString result);

    // The card's date: kept when it already holds "/", else an ISO date-time shown as dd/MM/yyyy;
    // a text that does not parse is kept.
    static QString displayDate(const QString& matchEndDate);

    VX_FIELD(std::optional<QString>, matchId)
    VX_FIELD(QString, heroName)
    VX_FIELD(QString, heroIconPath)
    VX_FIELD(QString, role)
    VX_FIELD(QString, facetSelected)
    VX_FIELD(QString, date)
    VX_FIELD(QString, duration)
    VX_FIELD(std::vector<SessionStat>, stats)
    VX_FIELD(bool, isLoss, false)  // follows from result
    VX_FIELD(std::optional<double>, score)
    VX_FIELD(QString, result)
};
