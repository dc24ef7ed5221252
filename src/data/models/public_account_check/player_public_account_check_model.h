#pragma once
// One answer of the backend's public-account check. Reading never fails.
#include "core/json/model_support.h"

class PlayerPublicAccountCheckModel {
public:
    PlayerPublicAccountCheckModel() = default;
    // Rebuilt from the stored unlock record: its status and result type, both flags false.
    PlayerPublicAccountCheckModel(qint64 status, std::optional<QString> resultType)
        : m_status(status), m_resultType(std::move(resultType)), m_hasStatus(true) {}
    static PlayerPublicAccountCheckModel fromJson(const Json& j);

    // Whether the answer carried a readable status. An answer without one says nothing about the
    // account and must be handled as a failed check, never as "not public" (status 0).
    bool hasStatus() const { return m_hasStatus; }

    VX_FIELD(qint64, status, 0)
    VX_FIELD(std::optional<QString>, resultType)
    VX_FIELD(std::optional<qint64>, refreshAfterSeconds)
    VX_FIELD(bool, refreshInProgress, false)
    VX_FIELD(bool, retryable, false)
    bool m_hasStatus = false;
};
