#pragma once
// The player's round picture in the app bar and the profile menu: 32 by 32 with a 2 px ring, the
// statistics' photo loaded only through the kit's safe image loader (decoded at 64 by 64), and the
// person icon for no photo, Steam's default picture or any failure.
#include "presentation/widgets/common/steam_avatar.h"

#include <QImage>
#include <QPointer>
#include <QString>
#include <QWidget>

class ProfileProvider;


class AppBarAvatar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSide = 32;
    static constexpr int kDecodeSide = 64;
    // Follows `profile` (null: always the person icon).
    explicit AppBarAvatar(ProfileProvider* profile, QWidget* parent = nullptr);
    // The photo shown, or a null image while the person icon is.
    QImage photo() const { return m_photo; }
    // The address asked for last (empty when none is to be loaded).
    QString requestedUrl() const { return m_url; }
    bool isLoading() const { return m_loading; }
    QSize sizeHint() const override;

Q_SIGNALS:
    void settled();

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void sync();
    QPointer<ProfileProvider> m_profile;
    QString m_url;
    QImage m_photo;
    bool m_loading = false;
};
