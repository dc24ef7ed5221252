#pragma once
// Small display pieces: the badge pill, key-combination chips, and the profile image.
#include "ui/theme/app_theme.h"

#include <QImage>
#include <QStringList>
#include <QUrl>
#include <QWidget>
#include <optional>

struct CustomBadgeConfig {
    QString label;
    double verticalPadding = 4, horizontalPadding = 8;
    std::optional<double> borderRadius;
    TextStyle textStyle = AppTheme::caption11Fixed();  // logical pixels
    std::optional<QColor> backgroundColor;
    std::optional<LinearGradientDef> gradient;
    std::optional<double> borderWidth;
    QColor borderColor = AppPalette::c(AppPalette::outline);
};

class CustomBadge : public QWidget {
    Q_OBJECT
public:
    explicit CustomBadge(CustomBadgeConfig config, QWidget* parent = nullptr);
    // The fill: the gradient given, else the theme's gradient without a colour, else the colour.
    struct Fill {
        std::optional<LinearGradientDef> gradient;
        std::optional<QColor> color;
    };
    static Fill fillFor(const CustomBadgeConfig& c, const AppBadgeTheme& theme);
    QSize sizeHint() const override;
protected:
    void paintEvent(QPaintEvent*) override;
private:
    CustomBadgeConfig m_config;
};

class HotkeyChipWidget : public QWidget {
    Q_OBJECT
public:
    explicit HotkeyChipWidget(QStringList keys, QWidget* parent = nullptr);
    // Pieces left to right: key labels and the "+" joiners.
    static QStringList pieces(const QStringList& keys);
    QSize sizeHint() const override;
protected:
    void paintEvent(QPaintEvent*) override;
private:
    QStringList m_keys;
};

class ProfileImageLoader;

class CustomProfileImage : public QWidget {
    Q_OBJECT
public:
    CustomProfileImage(QString imageUrl, double width, double height, bool flat, QWidget* parent = nullptr);
    // Placeholder person icon: 0.6 of the height, within 12..64.
    static double placeholderIconSize(double height);
    // The two soft shadows under a box that is not flat, their blur sigma for a blur radius, how
    // far they reach past the box (logical pixels), and the pixmap they are painted from.
    static QList<BoxShadow> outerShadows();
    static double shadowSigma(double blur);
    static double shadowReach();
    static QImage shadowImage(QSizeF box, double zoom, double dpr);
    bool hasImage() const { return !m_image.isNull(); }
    QImage image() const { return m_image; }
    QString failure() const { return m_failure; }
    QSize sizeHint() const override;
Q_SIGNALS:
    void settled();  // the image arrived or the placeholder is final
protected:
    void paintEvent(QPaintEvent*) override;
private:
    QString m_url;
    double m_w, m_h;
    bool m_flat;
    QImage m_image;
    QString m_failure;
};
