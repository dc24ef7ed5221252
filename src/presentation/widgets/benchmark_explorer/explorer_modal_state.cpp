/*
 * Turns the choice of a role and hero into a benchmark table, taken from the cache or loaded by a
 * detached coroutine. Both user actions store the selection and then go through fetchBenchmark,
 * which hands a miss to ExplorerFetch::run; the result comes back through applyAnswer. The current
 * hero and role form the key that ties an answer to a selection, so they must be set before a load
 * begins.
 */
#include "presentation/widgets/benchmark_explorer/explorer_modal_state.h"

#include "core/network/api_client.h"
#include "presentation/widgets/motion/select_sweep.h"

#include <QCoroTask>

// The bracket is derived from m_rank because the parameter has already been moved from; this
// relies on m_rank being declared before m_bracket.
ExplorerModalState::ExplorerModalState(QString rank, RiRole initialRole, RiHeroesByRole heroesByRole, QObject* parent)
    : QObject(parent),
      m_rank(std::move(rank)),
      m_bracket(rankBracket(m_rank)),
      m_initialRole(initialRole),
      m_heroes(std::move(heroesByRole)),
      m_role(initialRole) {}

ExplorerModalState::~ExplorerModalState() { delete m_roleRelay.data(); }

void ExplorerModalState::start() {
    if (m_started) return;
    m_started = true;
    m_role = m_initialRole;
    m_heroId = defaultHeroFor(m_role);
    if (m_heroId) fetchBenchmark();
}

void ExplorerModalState::close() {
    if (!m_open) return;
    m_open = false;
    m_cache.clear();
    delete m_roleRelay.data();
}

const std::vector<RiHeroTally>& ExplorerModalState::talliesFor(RiRole role) const {
    // A static empty vector lets the method return a reference that outlives the call.
    static const std::vector<RiHeroTally> none;
    const auto it = m_heroes.find(role);
    return it == m_heroes.end() ? none : it->second;
}

std::optional<qint64> ExplorerModalState::defaultHeroFor(RiRole role) const {
    const auto& tallies = talliesFor(role);
    if (tallies.empty()) return std::nullopt;
    return tallies.front().heroId;
}

SweepRelay* ExplorerModalState::roleRelay() {
    // The relay has no parent, so close() and the destructor delete it. The QPointer is null
    // afterwards, which makes a second delete a no-op.
    if (!m_roleRelay && m_open) m_roleRelay = new SweepRelay;
    return m_roleRelay;
}

void ExplorerModalState::selectRole(RiRole role) {
    if (!m_open) return;
    m_role = role;
    m_heroId = defaultHeroFor(role);
    m_data.reset();
    m_error.reset();
    Q_EMIT changed();
    if (m_heroId) fetchBenchmark();
}

void ExplorerModalState::pickHero(qint64 heroId) {
    if (!m_open) return;
    m_heroId = heroId;
    Q_EMIT changed();
    fetchBenchmark();
}

// One load: the request on the public client, then the answer applied through the key check.
struct ExplorerFetch {
    // The arguments are taken by value because the coroutine outlives its caller; the QPointer
    // turns null if the state is destroyed during the wait.
    static QCoro::Task<void> run(QPointer<ExplorerModalState> state, ExplorerModalState::Key key, QString path) {
        std::shared_ptr<ApiClient> client = ApiClient::publicBenchmarks();
        std::optional<BenchmarkTable> table;
        std::optional<QString> error;
        try {
            QCoro::Task<HttpResponse> call = client->get(path);
            const HttpResponse response = co_await call;
            table = benchmarkTableFrom(response.data);
            if (!table) error = QString::fromLatin1(kNoBenchmarkText);
        } catch (const HttpClientError& e) {
            // An error without a status becomes 0 and so reads as unreachable, as a 503 does.
            const int status = e.statusCode().value_or(0);
            // A 404 means nothing is published; a 2xx body that could not be read says the same.
            const bool unreadable = status >= 200 && status < 300 && e.cause() == HttpErrorCause::formatError;
            error = QString::fromLatin1(status == 404 || unreadable ? kNoBenchmarkText : kUnreachableText);
        } catch (...) {
            error = QString::fromLatin1(kUnreachableText);
        }
        if (state) state->applyAnswer(key, std::move(table), std::move(error));
    }
};

void ExplorerModalState::fetchBenchmark() {
    if (!m_open || !m_heroId || !m_bracket) return;
    const Key key{*m_heroId, m_role};
    if (const auto hit = m_cache.find(key); hit != m_cache.end()) {
        // A load for another key may still be running; its answer will be dropped, so the flag has
        // to be cleared here.
        m_loading = false;
        m_error.reset();
        m_data = hit->second;
        Q_EMIT changed();
        return;
    }
    const std::optional<QString> path = benchmarkRequestPath(key.first, *m_bracket, key.second);
    if (!path) {
        m_loading = false;
        m_data.reset();
        m_error = QString::fromLatin1(kNoBenchmarkText);
        Q_EMIT changed();
        return;
    }
    m_loading = true;
    m_error.reset();
    Q_EMIT changed();
    // Destroying the task object does not cancel the coroutine, which runs on until it has
    // delivered its answer.
    auto detached = ExplorerFetch::run(QPointer<ExplorerModalState>(this), key, *path);
    Q_UNUSED(detached);
}

void ExplorerModalState::applyAnswer(const Key& key, std::optional<BenchmarkTable> table, std::optional<QString> error) {
    // If hero 1 is replaced by hero 2 during a load, the answer for 1 fails this test and is not
    // cached, and m_loading stays true for 2.
    if (!m_open || !m_heroId || Key{*m_heroId, m_role} != key) return;
    m_loading = false;
    if (table) {
        m_cache[key] = *table;
        m_data = std::move(table);
        m_error.reset();
    } else {
        m_data.reset();
        m_error = std::move(error);
    }
    Q_EMIT changed();
}
