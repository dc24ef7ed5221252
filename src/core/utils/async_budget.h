#pragma once
// Waits for an asynchronous piece of work at most a budget. The timeout abandons the wait, not the
// work: the work keeps running and its late effects still apply.
#include <QCoroTask>
#include <QString>
#include <functional>

enum class BudgetOutcome { completed, failed, timedOut };

struct BudgetResult {
    BudgetOutcome outcome = BudgetOutcome::completed;
    QString error; // the failure's text, or a timeout description
    bool ok() const { return outcome == BudgetOutcome::completed; }
};

using AsyncWork = std::function<QCoro::Task<void>()>;

// `w` itself, or work that does nothing when no work was given.
AsyncWork orNothing(const AsyncWork& w);

// Never throws: a synchronous throw, an asynchronous failure and the timeout all become results.
QCoro::Task<BudgetResult> awaitWithBudget(AsyncWork work, qint64 budgetMs);
