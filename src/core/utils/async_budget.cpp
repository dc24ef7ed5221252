/*
 * Races a piece of work against a one-shot timer: whichever calls BudgetRace::finish first decides
 * the result, and the later call is ignored. The waiter, the work and the timer's handler share
 * ownership of the race, so work that ends late still has an object to report to.
 */
#include "core/utils/async_budget.h"

#include "core/utils/exception_text.h"

#include "core/utils/clock.h"

#include <QCoroSignal>
#include <QObject>
#include <exception>
#include <memory>

namespace {
class BudgetRace : public QObject {
    Q_OBJECT
public:
    void finish(BudgetResult r) {
        if (m_done) return;
        m_done = true;
        result = std::move(r);
        Q_EMIT finished();
    }
    bool done() const { return m_done; }
    BudgetResult result;
Q_SIGNALS:
    void finished();

private:
    bool m_done = false;
};

// Takes the callable by value, so what it captured lives as long as this coroutine.
QCoro::Task<void> runWork(std::shared_ptr<BudgetRace> race, AsyncWork work) {
    try {
        co_await work();
        race->finish({BudgetOutcome::completed, {}});
    } catch (...) {
        race->finish({BudgetOutcome::failed, exceptionText()});
    }
}
} // namespace

AsyncWork orNothing(const AsyncWork& w) {
    if (w) return w;
    return []() -> QCoro::Task<void> { co_return; };
}

QCoro::Task<BudgetResult> awaitWithBudget(AsyncWork work, qint64 budgetMs) {
    auto race = std::make_shared<BudgetRace>();
    auto timer = Clock::instance().createTimer();
    timer->setSingleShot(true);
    QObject::connect(timer.get(), &ClockTimer::timeout, race.get(), [race, budgetMs] {
        race->finish({BudgetOutcome::timedOut, QStringLiteral("timed out after %1 ms").arg(budgetMs)});
    });
    timer->start(budgetMs);
    // Started eagerly; if the budget runs out first this task goes on alone and frees itself.
    runWork(race, std::move(work));
    // Work that ends without suspending has already emitted finished(); waiting for it now would
    // never resume.
    if (!race->done()) co_await qCoro(race.get(), &BudgetRace::finished);
    timer->stop();
    co_return race->result;
}

#include "async_budget.moc"
