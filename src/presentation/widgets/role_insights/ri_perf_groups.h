#pragma once
// The performance view's fixed tables and sizing helpers: the role groups (the web's sectors), the
// detail card's label overrides and verdict colours, the room a web may take and its scale.
#include "data/models/role_insights/ri_perf_group_table.h"
#include "data/models/role_insights/role_insights_rubrics.h"

#include <QColor>

#include <optional>

class QWidget;

// The group's own colour.
QColor riPerfGroupColour(const RiPerfGroup& group);
// The detail card's value colour per verdict: strength 0xFF3DFF7C, inconsistent 0xFFFFE03D,
// areaToImprove 0xFFFF6E6E.
QColor riVerdictValueColour(RiVerdict verdict);
const std::map<RiVerdict, QColor>& riVerdictValueColours();

// The vertical room of a web: `available` when finite and above 0; else the viewport height of the
// nearest enclosing scroll area minus 320 once that viewport is laid out; else the window height
// minus 320.
double riAvailableWebHeight(const QWidget* context, std::optional<double> available);
// The same rule with the measurements given (none: no laid-out scroll viewport).
double riAvailableWebHeight(std::optional<double> available, std::optional<double> viewportHeight, double windowHeight);
// Web size x 0.026 / 12, clamped to 0.85..1.7.
double riWebScale(double webSize);
