/*
 * Shows the player's photo in a ringed circle, or a person icon while there is no photo to draw.
 * Changes in the profile lead to sync(), which compares the wanted address with the current one,
 * drops the old image and starts a load. The reply stores a square image that paintEvent() clips
 * to the circle. m_url identifies the current request, so a late reply for another address is
 * ignored.
 */
#include "presentation/widgets/app_bar/profile_avatar.h"

#include "presentation/providers/profile_provider.h"
#include "presentation/widgets/common/icon_cache.h"
#include "presentation/widgets/common/profile_image_loader.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/ui_scale.h"

#include <QPainter>
#include <QPainterPath>
#include <QUrl>
#include <cmath>


// A null profile is accepted and gives the icon. If the first sync() finds no custom photo, it
// returns early without emitting settled().
AppBarAvatar::AppBarAvatar(ProfileProvider* profile, QWidget* parent) : QWidget(parent), m_profile(profile) {
    setObjectName(QStringLiteral("app-bar-avatar"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    if (m_profile) connect(m_profile, &ProfileProvider::changed, this, [this] { sync(); });
    sync();
}

QSize AppBarAvatar::sizeHint() const {
    const int s = int(std::lround(UiMetrics::of(this).logical(kSide)));
    return QSize(s, s);
}

void AppBarAvatar::sync() {
    const QString url = m_profile ? m_profile->playerPhotoUrl().value_or(QString()) : QString();
    const QString wanted = SteamAvatar::isCustomPhoto(url) ? url : QString();
    // The profile's signal may fire for other changes, so an unchanged address does not reload.
    // This also means a failed load is not retried for the same address.
    if (wanted == m_url) return;
    m_url = wanted;
    m_photo = QImage();
    update();
    if (m_url.isEmpty()) {
        m_loading = false;
        Q_EMIT settled();
        return;
    }
    m_loading = true;
    // Captured by value to compare on reply: if A is asked for and then B, A's image fails the
    // check and B's is kept.
    const QString asked = m_url;
    // The loader refuses anything but https (loopback under the test harness), other-scheme
    // redirects, oversized downloads and images too large to decode; every refusal shows the icon.
    ProfileImageLoader::instance().load(QUrl(asked), this, [this, asked](QImage image, QString) {
        if (asked != m_url) return;  // a newer photo was asked for meanwhile
        m_loading = false;
        if (!image.isNull()) {
            // Covering the circle: scaled to fill, then the middle kept.
            const QImage filled = image.scaled(kDecodeSide, kDecodeSide, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
            // For example, with a side of 100, a 400 by 200 photo is scaled to 200 by 100 and
            // loses 50 columns on each side.
            image = filled.copy((filled.width() - kDecodeSide) / 2, (filled.height() - kDecodeSide) / 2, kDecodeSide, kDecodeSide);
        }
        // A null image from a failed load is stored too, which keeps the icon showing; settled()
        // follows in both cases.
        m_photo = image;
        update();
        Q_EMIT settled();
    });
}

void AppBarAvatar::paintEvent(QPaintEvent*) {
    const double z = UiMetrics::of(this).logical(1.0);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const double side = std::min(width(), height());
    const QRectF box((width() - side) / 2.0, (height() - side) / 2.0, side, side);
    const double ring = 2.0 * z;
    // Inset by the full ring width, so the photo ends where the ring begins.
    const QRectF inner = box.adjusted(ring, ring, -ring, -ring);
    if (!m_photo.isNull()) {
        QPainterPath clip;
        clip.addEllipse(inner);
        // The clip must be undone before the ring is drawn, as the ring lies outside it.
        p.save();
        p.setClipPath(clip);
        p.drawImage(inner, m_photo);
        p.restore();
    } else {
        const double icon = 24.0 * z;
        IconCache::instance().paint(p, QStringLiteral(":/icons/person.svg"),
                                    QRectF(box.center().x() - icon / 2, box.center().y() - icon / 2, icon, icon),
                                    AppPalette::c(AppPalette::text));
    }
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(AppPalette::c(AppPalette::primary), ring));
    // Half the pen width of inset keeps the ring's outer edge within the box.
    p.drawEllipse(box.adjusted(ring / 2, ring / 2, -ring / 2, -ring / 2));
}
