#pragma once
// The debrief tab of one analysed match: a hero section that tells how the match went (story
// headline, match facts, the hero strip, economy graphs, score against the benchmark, key items),
// then one take per reviewed phase. Every build reads the analysis afresh through the debrief
// rules; the only thing the player can do here is copy the match id.
#include "presentation/widgets/pga/pga_debrief_adapter.h"
#include "ui/theme/text_style.h"

#include <QPointer>
#include <QWidget>
#include <memory>
#include <optional>

class ClockTimer;
class PgaSectionKeys;
class PgaSplitRow;
class KitText;
class Reveal;
class RevealGroup;

// Rajdhani 27, 700, line height 29, value colour: the headline's fixed size, the one form of the
// theme's scaled headline at scale 1.
TextStyle rajdhani27Bold();

// One match fact: a label over its value; a copyable chip copies its text on a tap and reads
// "COPIED" in green for 1400 ms after the last copy.
class PgaMetaChip : public QWidget {
    Q_OBJECT
public:
    static constexpr qint64 kCopiedMs = 1400;
    PgaMetaChip(const QString& label, const QString& value, std::optional<QString> copyValue, bool mono, QWidget* parent = nullptr);
    ~PgaMetaChip() override;
    bool isCopyable() const { return m_copy.has_value(); }
    bool isCopied() const { return m_copied; }
    QString shownLabel() const;
    QString value() const { return m_value; }
    // The copy action of a tap.
    void handleCopy();
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;

private:
    QString m_label, m_value;
    std::optional<QString> m_copy;
    bool m_mono;
    bool m_copied = false;
    bool m_hovered = false;
    std::unique_ptr<ClockTimer> m_reset;
};

struct PgaMetaChipSpec {
    QString label;
    QString value;
    std::optional<QString> copyValue;
    bool mono = false;
};

// Up to three equal chips 10 apart: MATCH ID, PLAYED AT, GAME MODE, each only with data.
class PgaMatchMetaStrip : public QWidget {
    Q_OBJECT
public:
    explicit PgaMatchMetaStrip(const PGADetailsModel& model, QWidget* parent = nullptr);
    static std::vector<PgaMetaChipSpec> chipsFor(const PGADetailsModel& model);
    // "RANKED MATCHMAKING, ALL PICK": lobby type then game mode, those not empty.
    static QString gameModeText(const PGADetailsModel& model);
    QList<PgaMetaChip*> chips() const { return m_chips; }

private:
    QList<PgaMetaChip*> m_chips;
};

class PgaDebriefHeader : public QWidget {
    Q_OBJECT
public:
    PgaDebriefHeader(qint64 matchId, const QString& headline, const QString& evidence, const QString& durationText, QWidget* parent = nullptr);
    bool atRest() const { return m_atRest; }
    KitText* headline() const { return m_headline; }
    KitText* evidence() const { return m_evidence; }

private:
    bool m_atRest;
    KitText* m_headline = nullptr;
    KitText* m_evidence = nullptr;
};

// The score line of the result badge: own side first.
struct PgaScoreLine {
    qint64 own = 0;
    qint64 other = 0;
};

class PgaDebriefView : public QWidget {
    Q_OBJECT
public:
    static constexpr double kHeroWideAbove = 1100;
    // `keys` (may be none) holds the host's section slots: "debrief_hero", "debrief_laning", ...
    PgaDebriefView(const PGADetailsModel& model, PgaSectionKeys* keys = nullptr, QWidget* parent = nullptr);
    ~PgaDebriefView() override;
    static const QStringList& sectionNames();
    // Section name of the take at a position of the list ("debrief_laning" for 0, ...).
    static QString sectionForPosition(int position);
    PgaSplitRow* heroRow() const { return m_heroRow; }
    QWidget* heroBlock() const { return m_heroBlock; }
    PgaDebriefHeader* header() const { return m_header; }
    PgaMatchMetaStrip* metaStrip() const { return m_meta; }
    RevealGroup* panels() const { return m_panels; }
    QList<class PgaPhaseTake*> takes() const { return m_takes; }
    // The role title shown under the hero name ("SOFT SUPPORT").
    static QString roleTitle(const QString& roleKey);

private:
    QWidget* heroSection(const PGADetailsModel& model, const PgaV3DebriefData& data, const PgaMatchFacts& facts);
    QPointer<PgaSectionKeys> m_keys;
    PgaSplitRow* m_heroRow = nullptr;
    QWidget* m_heroBlock = nullptr;
    PgaDebriefHeader* m_header = nullptr;
    PgaMatchMetaStrip* m_meta = nullptr;
    RevealGroup* m_panels = nullptr;
    QList<PgaPhaseTake*> m_takes;
};
