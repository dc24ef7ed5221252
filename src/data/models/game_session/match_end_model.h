#pragma once
// The figures of one finished match as the coach's end-of-match call reports them, and the public
// benchmark of a hero, bracket, role and game length kept beside it.
#include "core/json/model_support.h"

class MatchEndModel {
public:
    // The webhook body: "match_id" at the top, every figure inside "session_data".
    static MatchEndModel fromJson(const Json& body);
    // One flat object (no "session_data" wrapper); not the form fromJson reads.
    Json toJson() const;

    QString durationText() const;           // "mm:ss", minutes not capped
    QString kdaText() const;                // "7/2/11"
    QString killParticipationText() const;  // "55%"
    QString deathParticipationText() const;
    QString toString() const;

    VX_FIELD(QString, matchId)
    VX_FIELD(qint64, heroId, 0)
    VX_FIELD(bool, isRadiant, true)
    VX_FIELD(qint64, heroFacet, 1)
    VX_FIELD(QString, facetSelected, QStringLiteral("Unknown"))
    VX_FIELD(QString, result, QStringLiteral("Loss"))
    VX_FIELD(QString, role, QStringLiteral("Unknown"))
    VX_FIELD(qint64, gameTime, 0)
    VX_FIELD(QString, date)
    VX_FIELD(qint64, networth, 0)
    VX_FIELD(qint64, xpm, 0)
    VX_FIELD(qint64, lastHit, 0)
    VX_FIELD(qint64, denies, 0)
    VX_FIELD(double, deathParticipant, 0.0)
    VX_FIELD(qint64, sentryWard, 0)
    VX_FIELD(qint64, observerWard, 0)
    VX_FIELD(double, killParticipant, 0.0)
    VX_FIELD(qint64, kills, 0)
    VX_FIELD(qint64, deaths, 0)
    VX_FIELD(qint64, assists, 0)
};

// "mm:ss" of a game time in seconds, minutes not capped (3725 gives "62:05").
QString minutesSecondsText(qint64 seconds);

class BenchmarGCSModel {
public:
    static BenchmarGCSModel fromJson(const Json& j);
    Json toJson() const;
    QString toString() const;

    VX_FIELD(double, netWorth, 0.0)
    VX_FIELD(double, xpm, 0.0)
    VX_FIELD(double, gpm, 0.0)
    VX_FIELD(double, lastHits, 0.0)
    VX_FIELD(double, denies, 0.0)
    VX_FIELD(double, kills, 0.0)
    VX_FIELD(double, deaths, 0.0)
    VX_FIELD(double, assists, 0.0)
    VX_FIELD(double, killParticipant, 0.0)
    VX_FIELD(double, deathParticipant, 0.0)
    VX_FIELD(double, observerWard, 0.0)
    VX_FIELD(double, sentryWard, 0.0)
    VX_FIELD(double, heroDamage, 0.0)
    VX_FIELD(double, towerDamage, 0.0)
    VX_FIELD(double, heroHealing, 0.0)
    VX_FIELD(double, campsStacked, 0.0)
    VX_FIELD(double, stuns, 0.0)
    VX_FIELD(double, kda, 0.0)
};
