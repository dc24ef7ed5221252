#pragma once
// Small pieces of the role-insights chrome: the notice for a profile without role insights, the
// section heading and one role tab of the panel header.
#include "presentation/widgets/motion/select_sweep.h"

#include <QFont>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>

class KitText;
namespace PerfSkin { class PerfChip; }

// An eyebrow in the accent colour over a title in the large display style (33 px), both upper-cased;
// the title's second part is drawn in the accent colour.
class RiSectionHeading : public QWidget {
    Q_OBJECT
public:
    static constexpr double kTitleSize = 33.0;
    RiSectionHeading(QString eyebrow, QString titleStart, QString titleEnd, QWidget* parent = nullptr);
    QString eyebrowText() const { return m_eyebrow; }
    // What is drawn: the two parts joined and upper-cased.
    QString shownTitle() const;
    QString shownEyebrow() const { return m_eyebrow.toUpper(); }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString m_eyebrow;
    QString m_titleStart;
    QString m_titleEnd;
};

// Stands in for the role-insights panel when the profile has none.
class RoleInsightsUnavailable : public QWidget {
    Q_OBJECT
public:
    static inline const QString kEyebrow = QStringLiteral("Profile · performance web");
    static inline const QString kTitleStart = QStringLiteral("Performance ");
    static inline const QString kTitleEnd = QStringLiteral("Web");
    static inline const QString kText = QStringLiteral(
        "Deep stat analysis isn\u2019t available for this profile yet. Play more ranked games and it\u2019ll appear once your "
        "profile is processed.");
    explicit RoleInsightsUnavailable(QWidget* parent = nullptr);
    RiSectionHeading* heading() const { return m_heading; }
    KitText* message() const { return m_text; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    RiSectionHeading* m_heading;
    KitText* m_text;
};

// The padlock after a locked role's label: "🔒" in 8 px type, or the stroked padlock when no
// installed font can show that character. The glyph is drawn in the very face that was found to
// hold it, never in a default face that would borrow it from another font.
class RiTabLockMark : public QWidget {
    Q_OBJECT
public:
    static constexpr char32_t kPadlock = 0x1F512;
    static constexpr double kTextSize = 8.0;
    explicit RiTabLockMark(bool dark, QWidget* parent = nullptr);
    // Whether some installed font has the padlock character (asked once).
    static bool emojiAvailable();
    // The first family that holds the padlock among its own glyphs: the installed ones (asked
    // once), or those a test names.
    static std::optional<QString> padlockFamily();
    static void overridePadlockFamilies(std::optional<QStringList> families);
    // What the glyph is measured and drawn with.
    QFont drawingFont() const;
    // Tests force the stroked fallback (or the glyph) here; nullopt asks the fonts again.
    static void overrideEmojiAvailable(std::optional<bool> available);
    bool usesEmoji() const;
    QColor color() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    bool m_dark;
};

struct RoleTabConfig {
    QString label;
    bool selected = false;
    bool locked = false;
    SweepDirection direction = SweepDirection::left;
    std::optional<SweepSlot> slot;
    std::function<void()> onTap;
    QString key;
};

// One role tab of the panel header: a 40 px performance chip, muted and padlocked when locked.
class RoleTab : public QWidget {
    Q_OBJECT
public:
    static constexpr double kHeight = 40.0;
    explicit RoleTab(RoleTabConfig config, QWidget* parent = nullptr);
    void setTabConfig(RoleTabConfig config);
    const RoleTabConfig& tabConfig() const { return m_config; }
    PerfSkin::PerfChip* chip() const { return m_chip; }
    // The trailing padlock of a locked tab; null when unlocked.
    RiTabLockMark* lockMark() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    RoleTabConfig m_config;
    PerfSkin::PerfChip* m_chip;
};
