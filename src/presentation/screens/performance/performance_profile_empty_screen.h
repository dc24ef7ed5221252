#pragma once
// "/performance-profile-no-data": the profile strip and a card explaining why there is nothing to
// show yet, in two variants: no match data yet, or match data that is private.
#include <QWidget>
#include <functional>
#include <vector>

class PerformanceProvider;
class ProfileProvider;
class AnalyticsService;
class CustomButton;

struct FeatureCardData {
    QString icon;  // asset path of an SVG
    QString title;
    QString description;
};

struct NoMatchDataTexts {
    QString title;
    QString description;
    QString button;
    QString footnote;
};

// Where the empty screen's buttons lead.
struct PerformanceEmptyActions {
    std::function<void(const QString&)> go;
    AnalyticsService* analytics = nullptr;  // none: the process-wide client
    ProfileProvider* profile = nullptr;     // "Try Again" re-checks the public profile
};

// The app bar's start-coached-session action: its event, the launch cue, then goal setting.
void startCoachedSessionFrom(const PerformanceEmptyActions& actions);

// The profile strip: avatar, name, the "DOTA 2" badge with the rank emblem, the last-played line, and
// "Start Coached Session" at the right.
class ProfileInfoWidget : public QWidget {
    Q_OBJECT
public:
    ProfileInfoWidget(PerformanceProvider* performance, PerformanceEmptyActions actions, QWidget* parent = nullptr);
    // "Last Played: <date>", none without an overview summary or with no last match (0).
    static std::optional<QString> lastPlayedLine(const class PlayerStatsResponseModel* stats);
    CustomButton* startButton() const { return m_start; }
private:
    void rebuild();
    PerformanceProvider* m_performance;
    PerformanceEmptyActions m_actions;
    QWidget* m_row = nullptr;
    CustomButton* m_start = nullptr;
};

// The feature cards' box size and how many share a row, from the window width W and the width A
// the grid has (window pixels), p = 16 and g = 24 scaled to the width.
struct FeatureGridGeometry {
    double cardWidth = 0;
    double cardHeight = 0;
    int perRow = 1;
    double gap = 0;
};
FeatureGridGeometry featureGridFor(double windowLayoutWidth, double available, double widthUnit);

class FeatureCardGrid : public QWidget {
    Q_OBJECT
public:
    explicit FeatureCardGrid(const std::vector<FeatureCardData>& cards, QWidget* parent = nullptr);
    FeatureGridGeometry geometryFor(int width) const;
    QList<QWidget*> cards() const { return m_cards; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
protected:
    void resizeEvent(QResizeEvent*) override;
    bool event(QEvent* e) override;
private:
    void place();
    QList<QWidget*> m_cards;
};

class NoMatchDataCard : public QWidget {
    Q_OBJECT
public:
    NoMatchDataCard(bool isNoData, PerformanceEmptyActions actions, QWidget* parent = nullptr);
    static const std::vector<FeatureCardData>& featureCards(bool isNoData);
    static NoMatchDataTexts texts(bool isNoData);
    FeatureCardGrid* grid() const { return m_grid; }
    CustomButton* button() const { return m_button; }
private:
    FeatureCardGrid* m_grid = nullptr;
    CustomButton* m_button = nullptr;
};

class PerformanceProfileEmptyScreen : public QWidget {
    Q_OBJECT
public:
    PerformanceProfileEmptyScreen(bool isNoData, PerformanceProvider* performance, PerformanceEmptyActions actions, QWidget* parent = nullptr);
    bool isNoData() const { return m_isNoData; }
    NoMatchDataCard* card() const { return m_card; }
    ProfileInfoWidget* profileInfo() const { return m_info; }
private:
    bool m_isNoData;
    ProfileInfoWidget* m_info;
    NoMatchDataCard* m_card;
};
