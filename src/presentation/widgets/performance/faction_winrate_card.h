#pragma once
// The performance panel comparing the two sides of the map: a Radiant and a Dire tile, each a liquid
// sphere filled to the side's win rate beside its wins, losses and matches. The tiles mirror each
// other, so the spheres sit at the outer edges.
#include <QColor>
#include <QString>
#include <QWidget>
#include <optional>

class FactionWinratesModel;
class KitText;
class LiquidSphere;

struct FactionWinrateCardData {
    int radiantWinRate = 0;
    int direWinRate = 0;
    qint64 radiantWins = 0;
    qint64 radiantLosses = 0;
    qint64 direWins = 0;
    qint64 direLosses = 0;

    // Win rates cut to whole numbers; losses are games minus wins, never below 0 when the backend's
    // counts disagree; missing statistics count as 0.
    static FactionWinrateCardData fromFactionWinrates(const std::optional<FactionWinratesModel>& winrates);
    qint64 totalMatches() const { return radiantWins + radiantLosses + direWins + direLosses; }
    bool operator==(const FactionWinrateCardData&) const = default;
};

class FactionWinrateCard : public QWidget {
    Q_OBJECT
public:
    explicit FactionWinrateCard(FactionWinrateCardData data, QWidget* parent = nullptr);
    const FactionWinrateCardData& data() const { return m_data; }
    // What a screen reader says for the card when Tab reaches it, the figures in words.
    static QString spokenSummary(const FactionWinrateCardData& data);

    static constexpr unsigned kRadiantLight = 0xFF84D3A2;
    static constexpr unsigned kRadiantAccent = 0xFF44D37A;
    static constexpr unsigned kDireLight = 0xFFFF4C4C;
    static constexpr unsigned kDireAccent = 0xFFD43A3A;
    static constexpr unsigned kLossGrey = 0xFF64748B;

    // A tinted, outlined box with a label and a count at its two ends; mirrored puts the count first.
    class Chip : public QWidget {
    public:
        Chip(const QString& label, qint64 count, QColor color, bool mirrored, QWidget* parent = nullptr);
        QString label() const { return m_label; }
        qint64 count() const { return m_count; }
        bool isMirrored() const { return m_mirrored; }
        // Left to right as drawn.
        QStringList shownOrder() const;
    protected:
        void paintEvent(QPaintEvent*) override;
    private:
        QString m_label;
        qint64 m_count;
        QColor m_color;
        bool m_mirrored;
        KitText* m_first;
        KitText* m_last;
    };

    // The matches of one side in a neutral chip: "MATCHES" first on Radiant, the count first on Dire.
    class MatchesChip : public Chip {
    public:
        MatchesChip(qint64 count, bool isRadiant, QWidget* parent = nullptr);
    };

    // The card's total: the count in bold followed by "  MATCHES".
    class MatchesPill : public QWidget {
    public:
        explicit MatchesPill(qint64 total, QWidget* parent = nullptr);
        qint64 total() const { return m_total; }
        QString suffix() const { return QStringLiteral("  MATCHES"); }
    protected:
        void paintEvent(QPaintEvent*) override;
    private:
        qint64 m_total;
    };

    struct TileConfig {
        QString label;
        QColor lightColor;
        QColor accentColor;
        int winRate = 0;
        qint64 wins = 0;
        qint64 losses = 0;
        qint64 matches = 0;
        bool isRadiant = true;
    };

    class Tile : public QWidget {
    public:
        explicit Tile(TileConfig config, QWidget* parent = nullptr);
        const TileConfig& config() const { return m_config; }
        LiquidSphere* sphere() const { return m_sphere; }
        QWidget* sphereColumn() const { return m_sphereColumn; }
        QWidget* statsColumn() const { return m_stats; }
        Chip* winsChip() const { return m_wins; }
        Chip* lossesChip() const { return m_losses; }
        MatchesChip* matchesChip() const { return m_matches; }
    private:
        TileConfig m_config;
        LiquidSphere* m_sphere;
        QWidget* m_sphereColumn;
        QWidget* m_stats;
        Chip* m_wins;
        Chip* m_losses;
        MatchesChip* m_matches;
    };

    Tile* radiantTile() const { return m_radiant; }
    Tile* direTile() const { return m_dire; }
    MatchesPill* pill() const { return m_pill; }

private:
    FactionWinrateCardData m_data;
    Tile* m_radiant;
    Tile* m_dire;
    MatchesPill* m_pill;
};
