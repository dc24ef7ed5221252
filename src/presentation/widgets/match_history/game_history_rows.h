#pragma once
// The match table's rows: eight cells per match in the history's column order (hero, result,
// duration, K/D/A, net worth, coached, score, date and time), plus the two small pieces only those
// cells use: the match id that copies itself and the Radiant/Dire leaf on the portrait.
#include "data/models/game_analysis/game_analysis_models.h"
#include "presentation/widgets/common/common_table.h"
#include "ui/pictures/hero_cover.h"
#include "ui/pictures/picture_source.h"
#include "ui/theme/text_style.h"

#include <QList>
#include <QWidget>
#include <memory>
#include <optional>
#include <vector>

class ClockTimer;
class KitText;

namespace GameHistoryData {
inline constexpr int kCellCount = 8;
// The table's eight columns.
const std::vector<ColumnConfig>& columns();
// One cell factory per match, in list order; an absent average counts as 0.
std::vector<TableRowCells> rows(const std::vector<GameAnalysisMatchModel>& matches, std::optional<double> averageScore);
// The eight cells of one match.
std::vector<QWidget*> cells(const GameAnalysisMatchModel& match, std::optional<double> averageScore);
// What the row of a match says to a screen reader: which match it is and what it opens.
QString rowName(const GameAnalysisMatchModel& match);
// At or above the average (absent: 0).
bool isAboveAverage(double score, std::optional<double> averageScore);
// The portrait's picture address: the hero's picture, else the page background picture.
QString portraitPath(qint64 heroId);
// The styles the table draws beyond the theme's own (its column titles, the portrait's leaf
// letter), at a window's text scale and zoom: what a font warm-up loads for the table.
QList<TextStyle> warmupStyles(double textScale, double zoom);
}  // namespace GameHistoryData

// The match id in the caption figures with a copy icon; a click puts it on the clipboard and shows
// a green check for 1400 ms after the last copy. The click stays here: it never reaches the row.
class CopyableMatchId : public QWidget {
    Q_OBJECT
public:
    static constexpr int kCopiedMs = 1400;
    explicit CopyableMatchId(QString matchId, QWidget* parent = nullptr);
    ~CopyableMatchId() override;
    QString matchId() const { return m_matchId; }
    bool isCopied() const { return m_copied; }
    void handleCopy();
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;

private:
    QString m_matchId;
    bool m_copied = false;
    bool m_hovered = false;
    bool m_pressed = false;
    std::unique_ptr<ClockTimer> m_reset;
};

// The side's leaf, tinted green for Radiant and red for Dire, with "R" or "D" on it.
class FactionLeaf : public QWidget {
    Q_OBJECT
public:
    static constexpr double kSize = 16;
    explicit FactionLeaf(bool isRadiant, QWidget* parent = nullptr);
    bool isRadiant() const { return m_radiant; }
    QString letter() const { return m_radiant ? QStringLiteral("R") : QStringLiteral("D"); }
    QColor tint() const;
    QString leafPath() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    bool m_radiant;
};

// A small picture from the lookup tables, fitted into its square; while it is on its way, and when
// it is missing or does not load, the fallback shows: nothing, or a person icon (optionally on a
// dark square).
class LookupIcon : public QWidget {
    Q_OBJECT
public:
    enum class Fallback { none, mutedPerson, personOnDarkSquare };
    LookupIcon(std::optional<QString> assetPath, double size, Fallback fallback, QWidget* parent = nullptr);
    bool showsFallback() const { return !m_picture.hasPicture(); }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QSizeF box() const;
    double m_size;
    Fallback m_fallback;
    QString m_address;
    PictureSlot m_picture;
};

// A kit icon drawn in one colour.
class TintedIcon : public QWidget {
    Q_OBJECT
public:
    TintedIcon(QString resource, double size, QColor colour, QWidget* parent = nullptr);
    QString resource() const { return m_resource; }
    QColor colour() const { return m_colour; }
    void set(QString resource, QColor colour);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString m_resource;
    double m_size;
    QColor m_colour;
};

// The portrait (square, the picture cut to cover it with the face in view; a dark square with a
// person icon until it arrives and when it cannot be had) with the side's leaf over its top-left
// corner.
class PortraitBlock : public QWidget {
    Q_OBJECT
public:
    PortraitBlock(qint64 heroId, bool isRadiant, double size, QWidget* parent = nullptr);
    QString address() const { return m_address; }
    bool showsFallback() const { return !m_picture.hasPicture(); }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    void ask();
    double m_size;
    QString m_address;
    HeroCover m_picture;
    FactionLeaf* m_leaf;
};
