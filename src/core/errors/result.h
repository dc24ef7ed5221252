#pragma once
// The common shape of a repository's answer: the data, or a failure, never both.
//
//     using PlayerStatsResult = DataResult<PlayerStatsModel>;
//     return PlayerStatsResult::ofData(model, /*fromCache=*/true);
//     return PlayerStatsResult::ofFailure(Failure::noInternet());
//
// Features without a cache simply never set the flag; features whose record carries something other
// than a failure define their own record.
#include "core/errors/failure.h"

#include <optional>
#include <utility>

template <typename T>
class DataResult {
public:
    static DataResult ofData(T data, bool fromCache = false) {
        DataResult r;
        r.m_data = std::move(data);
        r.m_isFromCache = fromCache;
        return r;
    }
    // A failed record is never "from cache".
    static DataResult ofFailure(Failure failure) {
        DataResult r;
        r.m_failure = std::move(failure);
        return r;
    }

    const std::optional<T>& data() const { return m_data; }
    // The data moved out (a large answer need not be copied where the record is not read again).
    std::optional<T> takeData() { return std::exchange(m_data, std::nullopt); }
    const std::optional<Failure>& failure() const { return m_failure; }
    bool isFromCache() const { return m_isFromCache; }
    bool hasData() const { return m_data.has_value(); }

private:
    DataResult() = default;
    std::optional<T> m_data;
    std::optional<Failure> m_failure;
    bool m_isFromCache = false;
};
