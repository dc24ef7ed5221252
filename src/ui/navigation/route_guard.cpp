/*
 * Decides where a player may be by testing rules in order, the first match winning. The router
 * asks again with the path returned, so each answer must settle on a page that the rules let
 * stand.
 */
#include "ui/navigation/route_guard.h"

std::optional<QString> routeRedirect(const QString& loc, const RouteGuardInputs& in) {
    // While the sign-in state is unknown no page is refused.
    if (in.authState == AuthState::initializing) return std::nullopt;
    const bool signedIn = in.authState == AuthState::authenticated;
    // Missing data never throws: an absent id or an unopened store count as not accepted.
    const bool accepted = in.isEulaAccepted ? in.isEulaAccepted(signedIn ? in.steamId : std::nullopt) : false;
    const bool gsi = in.isGsiConfigured ? in.isGsiConfigured() : false;
    const bool reconsent = in.reconsentRequired;
    const bool onAgreement = loc == QLatin1String("/end-user-license-agreement");
    const bool onGsiSetup = loc == QLatin1String("/gsi-setup");
    const bool onAuthPage = loc == QLatin1String("/login") || loc == QLatin1String("/manual-auth");
    const QString agreement = QStringLiteral("/end-user-license-agreement");
    const QString profile = QStringLiteral("/performance-profile");
    const QString setup = QStringLiteral("/gsi-setup");

    // Comes before the sign-in page rule, which looks at `accepted` alone and could send a player
    // who owes a new consent to the profile.
    if (signedIn && reconsent && !onAgreement) return agreement;
    if (signedIn && onAuthPage) return !accepted ? agreement : (gsi ? profile : setup);
    if (!signedIn && !onAuthPage) return QStringLiteral("/login");
    if (signedIn && !reconsent && !accepted && !onAgreement) return agreement;
    if (accepted && onAgreement && !reconsent) return gsi ? profile : setup;
    if (accepted && !reconsent && !gsi && !onGsiSetup) return setup;
    // A setup that has just succeeded keeps its page, although GSI now counts as configured.
    if (gsi && onGsiSetup && !(in.setupSucceeded && in.setupSucceeded())) return profile;
    return std::nullopt;
}
