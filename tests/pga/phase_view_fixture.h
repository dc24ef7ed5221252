#pragma once
// A role's analysis fixture with its three phase objects replaced, and the texts of the one-line
// runs of a name under a widget.
#include "core/json/json_read.h"
#include "data/models/pga_detailed/pga_details_model.h"
#include "presentation/widgets/pga/phase/phase_kit.h"

#include <QFile>
#include <QStringList>

inline Json phaseFixture(const char* role) {
    QFile f(QStringLiteral(VEXARIN_FIXTURES_DIR "/pga/analysis_%1.json").arg(QLatin1String(role)));
    return f.open(QIODevice::ReadOnly) ? jr::parseJsonObject(f.readAll()) : Json::object();
}

inline PGADetailsModel phaseFixtureWith(const char* role, const Json& early, const Json& mid, const Json& late) {
    Json j = phaseFixture(role);
    j["phase_wise_stats"] = Json{{"0-10_min", early}, {"10-30_min", mid}, {"30+_min", late}};
    return PGADetailsModel::fromJson(j);
}

inline QStringList runLines(const QWidget& root, const QString& name) {
    QStringList out;
    for (auto* l : root.findChildren<PhaseRunsLine*>(name)) out << l->plainText();
    return out;
}
