#pragma once
// What the app bar tests share: the player's providers over the data stack and the fake backend,
// with statistics served as the test writes them (name, photo), so the bar reads real providers.
#include "../providers/provider_test_env.h"

#include "core/services/consent/consent_service.h"
#include "core/utils/icon_helpers.h"
#include "presentation/providers/performance_provider.h"
#include "presentation/providers/profile_provider.h"

#include <nlohmann/json.hpp>

struct PlayerWorld {
    ProviderEnv env;
    ConsentApiService consentApi{env.backend.baseUrl()};
    ConsentService consent{consentApi};
    PerformanceProvider performance{env.storage, consent};
    ProfileProvider profile{&performance, std::make_shared<const LocalPublicCheckUnlockStore>(env.storage)};

    static inline const QString kKey = QStringLiteral("key-1");

    PlayerWorld() {
        consentApi.setCachedApiKey(kKey);
        env.backend.reply("GET", "/consent/records", FakeBackend::json(200, R"({"records":[]})"));
        env.backend.reply("GET", playerPath("/minigoals"), FakeBackend::json(404, "{}"));
        performance.updateAuth({kSteam, kKey}, false);
    }

    // Serves the fixture statistics with this name and photo (none: the keys are left out) and
    // loads them.
    void loadStats(const std::optional<QString>& name, const std::optional<QString>& photo) {
        nlohmann::json body = nlohmann::json::parse(fixtureText(QStringLiteral("player_stats/player_stats.json")));
        if (name) body["player_name"] = name->toStdString();
        else body.erase("player_name");
        if (photo) body["player_photo"] = photo->toStdString();
        else body.erase("player_photo");
        env.backend.reply("GET", playerPath(""), FakeBackend::json(200, body.dump()));
        runTask(performance.loadPlayerStats(kSteam));
    }
};
