#pragma once
// The GSI file the game reads: its exact text, the token rule and how a token is read back out.
#include <QString>
#include <optional>
#include <stdexcept>

class GsiTokenArgumentError : public std::invalid_argument {
public:
    GsiTokenArgumentError() : std::invalid_argument("GSI auth token must be 16-128 chars of [A-Za-z0-9_-]") {}
};

class GsiConstants {
public:
    static constexpr const char* fileName = "gamestate_integration_vexarin.cfg";
    // Relative to the Dota 2 folder (the one that holds "game").
    static constexpr const char* cfgDirRelative = "game/dota/cfg/gamestate_integration";
    // Files read back (the game's cfg, the token holder) are never read past this size.
    static constexpr qint64 maxCfgBytes = 65536;

    // The 30 lines, each ended by a line feed; throws GsiTokenArgumentError for a token that breaks
    // the token rule.
    static QString configText(const QString& token, int port);
    static bool isValidToken(const QString& token);
    // The first auth block's token, or none when the text has no auth block.
    static std::optional<QString> tokenIn(const QString& text);

private:
    static const char* const _authBlock;
};
