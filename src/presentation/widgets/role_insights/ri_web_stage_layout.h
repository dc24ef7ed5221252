#pragma once
// The sizing of the role-insights web stage: for the width and height at hand, how large the web square
// may be, how wide the side column is and where the spare width goes. Design pixels throughout.
#include <QMarginsF>
#include <functional>

struct RiWebStageLayout {
    double gap = 32.0;
    QMarginsF padding{14, 20, 22, 24};
    double scale = 1.0;
    double leftOffset = 0.0;
    double webSize = 0.0;
    double sideWidth = 0.0;

    bool operator==(const RiWebStageLayout& o) const {
        return gap == o.gap && padding == o.padding && scale == o.scale && leftOffset == o.leftOffset && webSize == o.webSize &&
               sideWidth == o.sideWidth;
    }
    bool operator!=(const RiWebStageLayout& o) const { return !(*this == o); }
};

// The stage's constants, in design pixels.
namespace RiWebStageMetrics {
inline constexpr double padLeft = 14.0;
inline constexpr double padTop = 20.0;
inline constexpr double padRight = 22.0;
inline constexpr double padBottom = 24.0;
inline constexpr double gap = 32.0;
inline constexpr double minWeb = 330.0;
inline constexpr double minHeightWeb = 440.0;
inline constexpr double maxWeb = 680.0;
// Taken from the available height besides the legend: the top padding, the legend gap and 4 more.
inline constexpr double heightReserve = 20.0 + 16.0 + 4.0;
inline constexpr double bracketInset = 12.0;
}  // namespace RiWebStageMetrics

// The stage's sizing for a maximum width, an available height already resolved (the panel's value, else
// the viewport's or the screen's height less 320) and a preferred side width, with the legend's height
// at a width. The legend is measured twice: at min(M, 680) and at min(M, G1).
RiWebStageLayout riWebStageLayout(double maxWidth, double availableHeight, double sideWidth,
                                  const std::function<double(double)>& legendHeightAt);
