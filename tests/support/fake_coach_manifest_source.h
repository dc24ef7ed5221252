#pragma once
// The coach updater's manifest as the coach installer sees it, scripted by a test: the channel's
// and production's Linux entries, the last fetch error, and how often each was asked for.
#include "core/services/coach/coach_install.h"

#include <stdexcept>

class FakeCoachManifestSource final : public CoachManifestSource {
public:
    std::optional<CoachPlatformEntry> channel;
    std::optional<CoachPlatformEntry> production;
    bool isProduction = true;
    bool productionThrows = false;
    QString error;
    int channelFetches = 0;
    int productionFetches = 0;

    QCoro::Task<std::optional<CoachPlatformEntry>> channelEntry() override {
        ++channelFetches;
        co_return std::optional<CoachPlatformEntry>(channel); // a copy: the task would move from a member
    }
    QCoro::Task<std::optional<CoachPlatformEntry>> fetchProductionEntry() override {
        ++productionFetches;
        if (productionThrows) throw std::runtime_error("production manifest unreachable");
        co_return std::optional<CoachPlatformEntry>(production);
    }
    bool channelIsProduction() const override { return isProduction; }
    QString lastError() const override { return error; }
    std::optional<CoachPlatformEntry> cachedEntry() const override { return channel; }

    // A Linux entry for `url` with the given version, digest, size and app gate.
    static CoachPlatformEntry entry(const QString& version, const QString& url, const QString& sha256, qint64 size = 0,
                                    std::optional<QString> minApp = std::nullopt, std::optional<QString> maxApp = std::nullopt) {
        Json j = Json::object();
        j["version"] = version.toStdString();
        j["url"] = url.toStdString();
        j["sha256"] = sha256.toStdString();
        if (size > 0) j["size_bytes"] = size;
        if (minApp) j["min_app_version"] = minApp->toStdString();
        if (maxApp) j["max_app_version"] = maxApp->toStdString();
        return CoachPlatformEntry::fromJson(j);
    }
};
