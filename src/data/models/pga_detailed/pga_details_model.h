#pragma once
// The backend's full post-game analysis of one match for one player, and its cache form.
#include "data/models/pga_detailed/analysis_sections.h"
#include "data/models/pga_detailed/hero_specific_info.h"
#include "data/models/pga_detailed/phase_wise_stats.h"
#include "data/models/pga_detailed/role_wise_metrics.h"
#include "data/models/pga_detailed/summary_models.h"

#include <QFuture>
#include <qcoro/qcorotask.h>

class PGADetailsModel {
public:
    // Throws JsonTypeError when a value has a kind its key does not allow; nothing partial escapes.
    static PGADetailsModel fromJson(const Json& j);
    // The same model, and the same error, as fromJson(jr::parseJsonObject(text)), read from the text
    // without ever holding the whole decoded document: each block is read as soon as it ends and
    // dropped, and the long graph series and the item and level maps are read value by value.
    // Throws JsonSyntaxError for text that is no JSON, JsonNotObjectError for another value than an
    // object, as parseJsonObject does.
    static PGADetailsModel fromJsonText(const QByteArray& text);
    // The cache form: the sixteen top-level keys in their fixed order.
    Json toJson() const;
    bool operator==(const PGADetailsModel&) const = default;

    bool isPendingOrFailed() const { return isPending() || isFailed(); }
    bool isPending() const { return m_status == QLatin1String("pending"); }
    bool isFailed() const { return m_status == QLatin1String("failed"); }

    VX_FIELD(QString, status) // trimmed and lower-cased
    VX_FIELD(QString, failureDisplay)
    VX_FIELD(QString, failureReason)
    VX_FIELD(DetectionVision, detectionVision)
    VX_FIELD(GeneralMatchInfo, generalMatchInfo)
    VX_FIELD(GraphInfo, graphInfo)
    VX_FIELD(HeroSpecificInfo, heroSpecificInfo)
    VX_FIELD(OrderedMap<KeyItem>, keyItemsTiming)
    VX_FIELD(OrderedMap<QString>, levelProgress)
    VX_FIELD(PhaseWiseStatsModel, phaseWiseStats)
    VX_FIELD(RoleWiseMetricsModel, roleWiseMetrics)
    VX_FIELD(SessionScreen, sessionScreen)
    VX_FIELD(Summary, summary)
    VX_FIELD(Json, totalHeroHealingDone, 0) // integer or real, as received
    VX_FIELD(UniversalMetrics, universalMetrics)
    VX_FIELD(AiPhaseAnalysisModel, aiPhaseAnalysis)

    friend class PgaTextReader;
};

// The role a document's blocks are read with: the text form of the raw hero block's "position",
// or "carry" when there is none.
QString pgaDocumentRole(const Json& document);

// The worker entry point: a pure function of its (copied) argument. Neither catches nor reports.
PGADetailsModel parsePGADetailsForCompute(const Json& document);

// Runs parsePGADetailsForCompute on a pool thread. The document is moved to the worker and the
// model (or the parse error, rethrown by result()) comes back through the future; nothing is shared.
QFuture<PGADetailsModel> startPGADetailsParse(Json document);
// Awaitable form for coroutines: co_await rethrows a parse error in the caller.
QCoro::Task<PGADetailsModel> parsePGADetailsInBackground(Json document);
// The same from the document's text (PGADetailsModel::fromJsonText on a pool thread): the decode
// happens on the worker too, and no decoded document is kept beside the model.
QCoro::Task<PGADetailsModel> parsePGADetailsTextInBackground(QByteArray text);
