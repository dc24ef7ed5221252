#pragma once
// Steam's picture for accounts without one of their own. Player photos equal to it are shown as the
// app's own person placeholder and never fetched (the app bar and the profile page compare with it).
#include <QString>

namespace SteamAvatar {
inline const QString kDefaultAvatarUrl =
    QStringLiteral("https://avatars.steamstatic.com/fef49e7fa7e1997310d705b2a6158ff8dc1cdfeb_full.jpg");
inline bool isDefault(const QString& url) { return url == kDefaultAvatarUrl; }
// The address to load for a player photo: "" (the placeholder) when absent, empty or Steam's default.
inline QString shownAddress(const QString& photoUrl) { return photoUrl.isEmpty() || isDefault(photoUrl) ? QString() : photoUrl; }
// Whether an address is worth loading: not blank and not the default picture.
inline bool isCustomPhoto(const QString& url) { return !url.trimmed().isEmpty() && !isDefault(url); }
}  // namespace SteamAvatar
