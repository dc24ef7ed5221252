#pragma once
// The side-by-side stage of a role-insights web: from the width and height at hand it works out how
// large the web square may be, how wide the side column is and where the spare width goes, then builds
// the web, the side column (and an optional overlay over the side column's top) for those numbers and
// places them with the legend in an RiWebStageBody, inside the stage's padding, under the corner
// brackets.
//
// All lengths of the layout are design pixels. The builders run when the stage is configured and again
// only when a new width (or height) gives another layout; a builder may hand back the same widget it
// returned before, which is then kept and only re-placed. A widget a builder returned earlier and no
// longer returns is deleted.
#include "presentation/widgets/role_insights/ri_web_stage_layout.h"

#include "data/models/role_insights/role_insights_models.h"

#include <QMarginsF>
#include <QPointer>
#include <QWidget>
#include <vector>

#include <functional>
#include <optional>

class RiWebBrackets;
class RiWebLegend;
class RiWebStageBody;

struct RiWebStageConfig {
    using Builder = std::function<QWidget*(const RiWebStageLayout&)>;
    std::optional<double> availableHeight;
    double sideWidth = 340.0;
    Builder webBuilder;
    Builder sideBuilder;
    std::optional<double> minimumSideHeight;
    // Optional; may also return nullptr, which lays nothing over the side column.
    Builder overlayBuilder;
    // The web's stats, whose short labels the legend's key spells out.
    std::vector<RiStat> legendStats;
};

// The side column: a box of the side width keyed "web-stage-side", at least max(minimum, web) high when
// a minimum is given, holding the side view with the overlay laid over its top edge, full width.
class RiWebStageSide : public QWidget {
    Q_OBJECT
public:
    explicit RiWebStageSide(QWidget* parent = nullptr);
    void setContent(QWidget* sideView, QWidget* overlay);
    void setSizing(std::optional<double> minimumHeight, double webSize);
    QWidget* sideView() const { return m_view; }
    QWidget* overlay() const { return m_overlay; }
    std::optional<double> minimumSideHeight() const { return m_minimum; }
    // Height in design pixels at a width and web size (design pixels).
    double heightFor(double width, double webSize) const;

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    void place();
    QPointer<QWidget> m_view;
    QPointer<QWidget> m_overlay;
    std::optional<double> m_minimum;
    double m_web = 0.0;
};

class RiWebStage : public QWidget {
    Q_OBJECT
public:
    explicit RiWebStage(RiWebStageConfig config, QWidget* parent = nullptr);
    ~RiWebStage() override;

    // A new configuration: the builders run again.
    void setConfig(RiWebStageConfig config);
    const RiWebStageConfig& config() const { return m_config; }

    // The layout for a width in design pixels, at the stage's own available height.
    RiWebStageLayout layoutFor(double maxWidth) const;
    // The layout the children were last built for (none before the first build).
    std::optional<RiWebStageLayout> currentLayout() const { return m_layout; }
    int builds() const { return m_builds; }
    // The available height the sizing starts from: the configured one when positive and finite,
    // else the viewport's or the screen's less 320.
    double resolvedAvailableHeight() const;

    RiWebStageBody* body() const { return m_body; }
    RiWebLegend* legend() const { return m_legend; }
    RiWebStageSide* sideBox() const { return m_side; }
    RiWebBrackets* brackets() const { return m_brackets; }
    QWidget* webView() const { return m_webView; }

    // Builds for the current width now when the width gives another layout (or nothing is built yet).
    void ensureBuilt();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    double unit() const;
    void build(const RiWebStageLayout& layout);
    void place();
    void retire(QWidget* old, QWidget* keepA, QWidget* keepB, QWidget* keepC);

    RiWebStageConfig m_config;
    std::optional<RiWebStageLayout> m_layout;
    int m_builds = 0;
    RiWebStageBody* m_body = nullptr;
    RiWebLegend* m_legend = nullptr;
    RiWebStageSide* m_side = nullptr;
    RiWebBrackets* m_brackets = nullptr;
    QPointer<QWidget> m_webView;
    QPointer<QWidget> m_sideView;
    QPointer<QWidget> m_overlay;
};
