/*
 * Builds the text of the GSI config and reads a token back out of such text. The two directions
 * differ in strictness: configText throws on a token that breaks the rule, while tokenIn returns
 * whatever stands between the quotes, so its callers must validate or compare it.
 */
#include "core/services/gsi/gsi_constants.h"

#include <QRegularExpression>
#include <QStringList>

// Matches only when the token is the block's sole entry, as configText writes it; an empty value
// matches too.
const char* const GsiConstants::_authBlock = R"re("auth"\s*\{\s*"token"\s*"([^"]*)"\s*\})re";

namespace {
// A key line: the quoted key padded to the block's key width, then the quoted value.
QString keyLine(int indent, const char* key, const QString& value, int width) {
    const QString quoted = QLatin1Char('"') + QLatin1String(key) + QLatin1Char('"');
    // Padding never cuts: at width 15, "uri" with its quotes takes 5 characters and gets 10
    // spaces.
    return QString(indent, QLatin1Char(' ')) + quoted.leftJustified(width, QLatin1Char(' ')) + QLatin1Char('"') + value
           + QLatin1Char('"');
}

QString plainLine(int indent, const QString& text) { return QString(indent, QLatin1Char(' ')) + text; }
}  // namespace

bool GsiConstants::isValidToken(const QString& token) {
    static const QRegularExpression rule(QStringLiteral("^[A-Za-z0-9_-]{16,128}$"));
    return rule.match(token).hasMatch();
}

std::optional<QString> GsiConstants::tokenIn(const QString& text) {
    static const QRegularExpression block(QString::fromLatin1(_authBlock));
    const QRegularExpressionMatch m = block.match(text);
    if (!m.hasMatch()) return std::nullopt;
    return m.captured(1);
}

QString GsiConstants::configText(const QString& token, int port) {
    // Checked first because keyLine does not escape values: a quote in the token would end it
    // early.
    if (!isValidToken(token)) throw GsiTokenArgumentError();
    constexpr int head = 15;
    constexpr int data = 18;
    QStringList lines;
    lines << plainLine(0, QStringLiteral("\"Dota 2 Integration Configuration\"")) << plainLine(0, QStringLiteral("{"));
    // GsiService::autoSetupGsi searches the file for localhost:port/ and rewrites it when that is
    // absent, so keep this form.
    lines << keyLine(4, "uri", QStringLiteral("http://localhost:%1/").arg(port), head);
    lines << keyLine(4, "timeout", QStringLiteral("5.0"), head) << keyLine(4, "buffer", QStringLiteral("0.1"), head)
          << keyLine(4, "throttle", QStringLiteral("0.1"), head) << keyLine(4, "heartbeat", QStringLiteral("10.0"), head);
    lines << plainLine(4, QStringLiteral("\"auth\"")) << plainLine(4, QStringLiteral("{"));
    lines << keyLine(8, "token", token, head);
    lines << plainLine(4, QStringLiteral("}")) << plainLine(4, QStringLiteral("\"data\"")) << plainLine(4, QStringLiteral("{"));
    for (const char* key : {"provider", "map", "player", "hero", "abilities", "items", "events", "buildings", "league", "draft",
                            "wearables", "minimap", "roshan", "couriers", "neutralitems"})
        lines << keyLine(8, key, QStringLiteral("1"), data);
    lines << plainLine(4, QStringLiteral("}")) << plainLine(0, QStringLiteral("}"));
    // The join only separates lines, so the last one needs its own line feed.
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}
