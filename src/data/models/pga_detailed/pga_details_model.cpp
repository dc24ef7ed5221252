#include "data/models/pga_detailed/pga_details_model.h"
#include "core/json/json_read.h"

#include <QPromise>
#include <QThreadPool>
#include <qcoro/qcorofuture.h>

#include <memory>

namespace {
// Calls `f(key, value)` for the entries of a keyed map, leaving out its metadata and private ("_")
// entries; anything but an object has none.
template <class F>
void forKeyedEntries(const Json& j, const char* key, F&& f) {
    const Json& v = jr::at(j, key);
    if (!v.is_object()) return;
    for (auto it = v.begin(); it != v.end(); ++it)
        if (it.key() != "metadata" && !it.key().starts_with('_')) f(it.key(), *it);
}
} // namespace

QString pgaDocumentRole(const Json& document) {
    const Json& hero = jr::at(document, "hero_specific_info");
    const Json& position = jr::at(hero, "position");
    return position.is_null() ? QStringLiteral("carry") : jr::textForm(position);
}

PGADetailsModel PGADetailsModel::fromJson(const Json& j) {
    PGADetailsModel m;
    // Trimmed as well as lower-cased, so "failed " from the backend is not taken for a finished analysis.
    m.m_status = jr::lenientText(j, "status").trimmed().toLower();
    m.m_failureDisplay = jr::lenientText(j, "failure_display");
    m.m_failureReason = jr::lenientText(j, "failure_reason");
    m.m_detectionVision = DetectionVision::fromJson(jr::strictObject(j, "detection_vision"));
    m.m_generalMatchInfo = GeneralMatchInfo::fromJson(jr::strictObject(j, "general_match_info"));
    m.m_graphInfo = GraphInfo::fromJson(jr::strictObject(j, "graph_info"));
    m.m_heroSpecificInfo = HeroSpecificInfo::fromJson(jr::strictObject(j, "hero_specific_info"));
    forKeyedEntries(j, "key_items_timing", [&](const std::string& k, const Json& v) {
        m.m_keyItemsTiming.insertOrReplace(jr::qs(k), KeyItem::fromJson(jr::asObject(v, "key_items_timing")));
    });
    forKeyedEntries(j, "level_progress",
                    [&](const std::string& k, const Json& v) { m.m_levelProgress.insertOrReplace(jr::qs(k), jr::textForm(v)); });
    const QString role = pgaDocumentRole(j);
    m.m_phaseWiseStats = PhaseWiseStatsModel::fromJson(jr::strictObject(j, "phase_wise_stats"), role);
    m.m_roleWiseMetrics = RoleWiseMetricsModel::fromJson(jr::strictObject(j, "role_wise_metrics"), role);
    m.m_sessionScreen = SessionScreen::fromJson(jr::strictObject(j, "session_screen"));
    m.m_summary = Summary::fromJson(jr::strictObject(j, "summary"));
    m.m_totalHeroHealingDone = jr::strictNumber(j, "total_hero_healing_done");
    m.m_universalMetrics = UniversalMetrics::fromJson(jr::strictObject(j, "universal_metrics"));
    const Json& ai = jr::at(j, "ai_phase_analysis");
    m.m_aiPhaseAnalysis = ai.is_object() ? AiPhaseAnalysisModel::fromJson(ai) : AiPhaseAnalysisModel::empty();
    return m;
}

Json PGADetailsModel::toJson() const {
    Json out = Json::object();
    out["status"] = m_status;
    out["failure_display"] = m_failureDisplay;
    out["failure_reason"] = m_failureReason;
    out["detection_vision"] = m_detectionVision.toJson();
    out["general_match_info"] = m_generalMatchInfo.toJson();
    out["graph_info"] = m_graphInfo.toJson();
    out["hero_specific_info"] = m_heroSpecificInfo.toJson();
    out["key_items_timing"] = pga::mapJson(m_keyItemsTiming);
    out["level_progress"] = pga::mapJson(m_levelProgress);
    out["phase_wise_stats"] = m_phaseWiseStats.toJson();
    out["role_wise_metrics"] = m_roleWiseMetrics.toJson();
    out["session_screen"] = m_sessionScreen.toJson();
    out["summary"] = m_summary.toJson();
    out["total_hero_healing_done"] = m_totalHeroHealingDone;
    out["universal_metrics"] = m_universalMetrics.toJson();
    out["ai_phase_analysis"] = m_aiPhaseAnalysis.toJson();
    return out;
}

PGADetailsModel parsePGADetailsForCompute(const Json& document) { return PGADetailsModel::fromJson(document); }

QFuture<PGADetailsModel> startPGADetailsParse(Json document) {
    auto promise = std::make_shared<QPromise<PGADetailsModel>>();
    QFuture<PGADetailsModel> future = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([promise, document = std::move(document)]() {
        // The error is handed to the awaiting caller, never across the event loop.
        try {
            promise->addResult(parsePGADetailsForCompute(document));
        } catch (...) {
            promise->setException(std::current_exception());
        }
        promise->finish();
    });
    return future;
}

QCoro::Task<PGADetailsModel> parsePGADetailsInBackground(Json document) {
    co_return co_await startPGADetailsParse(std::move(document));
}
