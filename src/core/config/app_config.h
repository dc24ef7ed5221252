#pragma once
// Configuration: a build-time definition wins, then the optional ".env" asset, then built-in defaults.
#include <QHash>
#include <QString>
#include <optional>

namespace AppConfig {
// Reads the ".env" asset (":/config/.env") once. Returns an error text on failure, empty on success.
QString loadConfigFile();
// Whether the build carries a ".env" asset at all (shipped builds don't).
bool configFileExists();
// For tests: load `text` as if it were the asset (nullopt forgets any loaded file).
void setConfigFileText(const std::optional<QString>& text);
}

// A build-time definition of `key` when non-empty; else the file's non-empty value; else none.
std::optional<QString> readConfigValue(const QString& key);
QString analyticsToken();
QString analyticsHost();
