/*
 * Picks up to two heroes similar to those a player already uses, and supplies the loaders and
 * texts the row needs for them. A loader fetches a role's file, the selector compares its
 * candidates with the player's list, and the text helpers turn the picked values into a name, a
 * reason, a rank and a footer. The selector and the text helpers keep no state, so the same input
 * can be picked again from a file already held.
 */
#include "presentation/widgets/goals/try_next_selector.h"

#include "core/utils/icon_helpers.h"
#include "core/utils/test_harness.h"
#include "data/datasources/static_data/static_shared_data.h"
#include "presentation/widgets/goals/goal_text_rules.h"

#include <QDateTime>
#include <QHash>
#include <QHostAddress>
#include <QLocale>
#include <QRegularExpression>
#include <QSet>
#include <stdexcept>

// " Soft  Support " becomes "soft_support": the ends are trimmed and each run of blanks turns into
// one underscore. Anything outside the five roles throws, so callers must be ready for that.
QString normalizeRoleTitle(const QString& title) {
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    const QString key = title.trimmed().toLower().replace(blanks, QStringLiteral("_"));
    static const QSet<QString> roles{QStringLiteral("carry"), QStringLiteral("mid"), QStringLiteral("offlane"), QStringLiteral("soft_support"),
                                     QStringLiteral("hard_support")};
    if (!roles.contains(key)) throw std::invalid_argument((QStringLiteral("Unknown role title after normalize: ") + key).toStdString());
    return key;
}

QString TryNextSuggestion::toString() const {
    return QStringLiteral("TryNextSuggestion(%1 plays like %2, #%3/%4)")
        .arg(heroId)
        .arg(sourceHeroId)
        .arg(metaRank ? QString::number(*metaRank) : QStringLiteral("null"))
        .arg(metaOf);
}

std::vector<TryNextSuggestion> selectTryNextSuggestions(const std::vector<RoleHeroStatsModel>& heroes, const SimilarHeroesFile& file) {
    QHash<qint64, qint64> games;
    // Games are summed, so a hero listed twice is judged by its total.
    for (const RoleHeroStatsModel& h : heroes) games[h.heroId()] += h.gamesPlayed();
    QList<qint64> sources;
    // Only the first three heroes serve as sources, in the order given, so the caller's sorting
    // decides who is compared.
    for (size_t i = 0; i < heroes.size() && i < 3; ++i) sources << heroes[i].heroId();
    const QSet<qint64> sourceSet(sources.begin(), sources.end());

    std::vector<TryNextSuggestion> out;
    QSet<qint64> suggested;
    for (qint64 s : sources) {
        // Each source gives at most one suggestion and two are enough: if the first two both give
        // one, the third is not looked at.
        if (out.size() >= 2) break;
        const auto anchorIt = file.heroes().find(s);
        if (anchorIt == file.heroes().end()) continue;
        const SimilarAnchor& anchor = anchorIt->second;
        // Without a usable score for the source there is no gain to measure, so the source is
        // passed over.
        if (anchor.meta().insufficientData() || !anchor.meta().score()) continue;
        const double anchorScore = *anchor.meta().score();
        // Candidates are tried in file order and the first to pass every test is taken, even if a
        // later one scores higher.
        for (const SimilarCandidate& c : anchor.similar()) {
            if (c.meta().insufficientData() || !c.meta().score()) continue;
            // A gain equal to the minimum still passes; only a smaller one is skipped. The games
            // limit below is inclusive in the same way.
            if (*c.meta().score() - anchorScore < kTryNextMinScoreGain) continue;
            // Neither a source hero nor one already suggested for another source may appear.
            if (c.heroId() == s || sourceSet.contains(c.heroId()) || suggested.contains(c.heroId())) continue;
            if (games.value(c.heroId(), 0) > kTryNextMaxGamesPlayed) continue;
            // The first reason is read below, so a candidate without reasons has to be dropped
            // here.
            if (c.reasons().isEmpty()) continue;
            TryNextSuggestion t;
            t.heroId = c.heroId();
            t.heroDisplay = c.heroDisplay();
            t.sourceHeroId = s;
            t.sourceHeroDisplay = anchor.heroDisplay();
            t.reason = c.reasons().first();
            t.metaRank = c.meta().rank();
            t.metaOf = c.meta().of();
            suggested.insert(c.heroId());
            out.push_back(std::move(t));
            break;
        }
    }
    return out;
}

namespace {
// A free coroutine: its arguments live in its frame, unlike a lambda's captures.
QCoro::Task<SimilarHeroesFile> loadSimilarHeroes(StaticSharedData* shared, QString role) {
    // Under the test harness only a host that cannot be the public one is read.
    if (isTestHarness() && !isStandInHost(QUrl(shared->client().indexUrl())))
        throw StaticDataException(QStringLiteral("the live CDN is not read under the test harness (similar heroes of ") + role +
                                  QLatin1Char(')'));
    QCoro::Task<SimilarHeroesFile> pending = shared->similarHeroesForRole(role);
    SimilarHeroesFile file = co_await std::move(pending);
    co_return file;
}
}  // namespace

// The loader keeps only the address of shared, which must therefore outlive the loader and any
// load still running.
TryNextLoader tryNextLoaderOn(StaticSharedData& shared) {
    return [shared = &shared](QString role) { return loadSimilarHeroes(shared, std::move(role)); };
}

QCoro::Task<SimilarHeroesFile> defaultTryNextLoader(QString role) { return loadSimilarHeroes(&StaticSharedData::instance(), std::move(role)); }

// The app's own hero data comes first, then the file's name, then a fixed text, so the result is
// never empty. An empty name in the hero data counts as missing.
QString tryNextDisplayName(qint64 heroId, const QString& fileDisplay) {
    if (const std::optional<Json> info = HeroIconHelper::heroInfo(heroId)) {
        if (info->is_object()) {
            const auto it = info->find("hero_name");
            if (it != info->end() && it->is_string() && !it->get<std::string>().empty()) return QString::fromStdString(it->get<std::string>());
        }
    }
    if (!fileDisplay.isEmpty()) return fileDisplay;
    return QStringLiteral("Unknown hero");
}

QString tryNextReasonText(const QString& reason) {
    QString t = dashesToSentences(reason);
    // dashesToSentences() raises only letters after a dash, so the first is raised here: "strong
    // lane - good farm" becomes "Strong lane. Good farm".
    if (!t.isEmpty()) t[0] = t[0].toUpper();
    return t;
}

// Rank 4 in "soft_support" reads "#4 soft support". The role is copied first because replace()
// changes the string it is called on.
std::optional<QString> tryNextRankLabel(const TryNextSuggestion& s, const QString& role) {
    if (!s.metaRank) return std::nullopt;
    return QStringLiteral("#") + QString::number(*s.metaRank) + QLatin1Char(' ') + QString(role).replace(QLatin1Char('_'), QLatin1Char(' '));
}

std::optional<QDate> parseLenientDate(const QString& text) {
    const QString t = text.trimmed();
    if (t.isEmpty()) return std::nullopt;
    for (Qt::DateFormat f : {Qt::ISODateWithMs, Qt::ISODate}) {
        const QDateTime dt = QDateTime::fromString(t, f);
        // The day is taken as written in the text's own time zone, with no shift to local time.
        if (dt.isValid()) return dt.date();
    }
    for (const QString& pattern : {QStringLiteral("yyyy-MM-dd"), QStringLiteral("yyyyMMdd"), QStringLiteral("yyyy/MM/dd")}) {
        // Each pattern sees only as many characters as it is long, 10, 8 and 10, so a time after
        // the date does not spoil the match.
        const QDate d = QDate::fromString(t.left(pattern.size()), pattern);
        if (d.isValid()) return d;
    }
    // A date with a time joined by a blank ("2026-12-14 08:00:00").
    const QDate d = QDate::fromString(t.left(10), QStringLiteral("yyyy-MM-dd"));
    return d.isValid() ? std::optional<QDate>(d) : std::nullopt;
}

std::optional<QString> tryNextFooter(const SimilarHeroesFile& file) {
    const std::optional<SharedDataCorpus>& corpus = file.dataVersion().corpus();
    if (!corpus) return std::nullopt;
    // A bracket missing from the shares counts as 0. Shares of 0.3 and 0.4 add up to 0.7, and a
    // sum equal to the threshold already reads "mostly Divine+".
    const double share = corpus->bracketShares().value(QStringLiteral("divine"), 0.0) + corpus->bracketShares().value(QStringLiteral("immortal"), 0.0);
    const QString label = share >= kTryNextDivineShare ? QStringLiteral("mostly Divine+") : QStringLiteral("high-MMR");
    const std::optional<QDate> date = corpus->through() ? parseLenientDate(*corpus->through()) : std::nullopt;
    // A missing or unreadable date only shortens the footer, for example to "From high-MMR games".
    if (!date) return QStringLiteral("From ") + label + QStringLiteral(" games");
    return QStringLiteral("From ") + label + QStringLiteral(" games through ") + QLocale().toString(*date, QStringLiteral("d MMM yyyy"));
}
