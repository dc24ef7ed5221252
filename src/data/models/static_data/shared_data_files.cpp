/*
 * Reads a similar-heroes document from the outside in: the file checks its outer shape, then hands
 * the version block and each hero element to their own readers. Only the outer shape can throw the
 * format error here; further in, an unusable value becomes an empty value, a default or a skipped
 * element.
 */
#include "data/models/static_data/shared_data_files.h"

#include "core/json/json_read.h"

#include <cmath>

namespace {
std::optional<QDateTime> dateTimeOrNull(const Json& j, const char* key) {
    const auto text = mr::nonEmptyText(j, key);
    if (!text) return std::nullopt;
    // Text that does not parse and text that parses to an invalid date both end as no date.
    const auto parsed = mr::parseIso8601(*text);
    if (!parsed || !parsed->value.isValid()) return std::nullopt;
    return parsed->value;
}

std::optional<double> shareOf(const Json& v) {
    // Refused before the number parse, so that true can never count as a share of 1.0.
    if (v.is_boolean()) return std::nullopt;
    const auto share = jr::parseDoubleOrNull(v);
    // NaN needs the isfinite test, because both range comparisons are false for it and would let
    // it through. The bounds 0.0 and 1.0 themselves are accepted.
    if (!share || !std::isfinite(*share) || *share < 0.0 || *share > 1.0) return std::nullopt;
    return share;
}
} // namespace

SharedDataPatch SharedDataPatch::fromJson(const Json& j) {
    SharedDataPatch p;
    p.m_patch = mr::nonEmptyText(j, "patch").value_or(QString());
    p.m_majorPatch = mr::nonEmptyText(j, "major_patch").value_or(QString());
    p.m_patchSource = mr::nonEmptyText(j, "patch_source").value_or(QString());
    return p;
}

SharedDataCorpus SharedDataCorpus::fromJson(const Json& j) {
    SharedDataCorpus c;
    const Json& shares = jr::at(j, "bracket_shares");
    if (shares.is_object()) {
        for (auto it = shares.begin(); it != shares.end(); ++it) {
            // " Legend " and "legend" become the same key, and the one visited later then replaces
            // the earlier share.
            const QString key = jr::qs(it.key()).trimmed().toLower();
            if (key.isEmpty()) continue;
            // A bad share leaves its bracket out, so an absent bracket means no usable value, not
            // a share of zero.
            if (const auto share = shareOf(it.value())) c.m_bracketShares.insert(key, *share);
        }
    }
    c.m_through = mr::nonEmptyText(j, "through");
    return c;
}

SharedDataVersion SharedDataVersion::fromJson(const Json& j) {
    SharedDataVersion v;
    if (!j.is_object()) return v;
    v.m_etag = mr::nonEmptyText(j, "etag");
    v.m_generatedUtc = dateTimeOrNull(j, "generated_utc");
    v.m_model = mr::nonEmptyText(j, "model");
    v.m_vocab = mr::nonEmptyText(j, "vocab");
    // Set only for an object, so a reader can tell an absent patch block from one whose texts are
    // empty.
    if (const Json& patch = jr::at(j, "patch"); patch.is_object()) v.m_patch = SharedDataPatch::fromJson(patch);
    if (const Json& corpus = jr::at(j, "corpus"); corpus.is_object()) v.m_corpus = SharedDataCorpus::fromJson(corpus);
    return v;
}

std::optional<SimilarAnchor> SimilarAnchor::fromJson(const Json& e) {
    if (!e.is_object()) return std::nullopt;
    const auto heroId = jr::parseIntOrNull(jr::at(e, "hero_id"));
    if (!heroId || *heroId <= 0) return std::nullopt;
    SimilarAnchor a;
    a.m_heroId = *heroId;
    a.m_heroDisplay = mr::nonEmptyText(e, "hero_display").value_or(QString());
    a.m_meta = MetaSummary::fromJson(jr::at(e, "meta"));
    a.m_similar = SimilarCandidate::listFromJson(jr::at(e, "similar"));
    return a;
}

SimilarHeroesFile SimilarHeroesFile::fromJson(const Json& document) {
    if (!document.is_object()) throw SharedDataFormatError(QStringLiteral("similar is not an object"));
    const Json& heroes = jr::at(document, "heroes");
    if (!heroes.is_array()) throw SharedDataFormatError(QStringLiteral("similar has no heroes list"));
    SimilarHeroesFile f;
    // A missing or unreadable contract version reads as 0 and does not fail the file.
    f.m_contractVersion = jr::parseIntOrNull(jr::at(document, "contract_version")).value_or(0);
    f.m_schema = mr::nonEmptyText(document, "schema").value_or(QString());
    f.m_roleName = mr::nonEmptyText(document, "role_name").value_or(QString());
    f.m_dataVersion = SharedDataVersion::fromJson(jr::at(document, "data_version"));
    // The map sorts by hero id, so the order of the list in the document is not kept.
    for (const Json& element : heroes)
        if (auto anchor = SimilarAnchor::fromJson(element)) f.m_heroes.insert_or_assign(anchor->heroId(), std::move(*anchor));
    return f;
}
