/*
 * Splits the stage's width between web, gap and side column. The web gets its size first, from
 * width and from height less the legend; the side column takes what is left.
 */
#include "presentation/widgets/role_insights/ri_web_stage_layout.h"

#include "presentation/widgets/role_insights/ri_perf_groups.h"

#include <algorithm>

RiWebStageLayout riWebStageLayout(double maxWidth, double availableHeight, double sideWidth,
                                  const std::function<double(double)>& legendHeightAt) {
    using namespace RiWebStageMetrics;
    const auto legend = [&](double width) { return legendHeightAt ? legendHeightAt(width) : 0.0; };
    const double inner = maxWidth - padLeft - padRight;
    const double largest = std::max(minWeb, inner - sideWidth - gap);
    const double room = availableHeight - heightReserve;
    const double first = std::clamp(room - legend(std::min(largest, maxWeb)), minHeightWeb, maxWeb);
    const double second = std::clamp(room - legend(std::min(largest, first)), minHeightWeb, maxWeb);
    const double web = std::min({largest, first, second});
    const double side = std::max(0.0, std::min(sideWidth, inner - web - gap));
    // Spare width is halved between the left edge and the gap. With maxWidth 1200, sideWidth 380
    // and a web of 660, inner is 1164 and spare 92, so leftOffset is 46 and the gap 78.
    const double spare = std::max(0.0, inner - side - gap - web);

    RiWebStageLayout layout;
    layout.leftOffset = spare / 2.0;
    layout.gap = gap + spare / 2.0;
    layout.webSize = web;
    layout.sideWidth = side;
    layout.scale = riWebScale(web);
    layout.padding = QMarginsF(padLeft, padTop, padRight, padBottom);
    return layout;
}
