#pragma once
// The pure rules of the coached session: what a piece of coach output shows on the status line,
// the start-up failure texts, and whether a match end is well formed and worth recording.
#include "core/services/hotkeys/hotkey_binding_model.h"
#include "core/json/json_fwd.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <exception>
#include <optional>

// Lines of the voice engine's housekeeping; never shown as a status.
const QStringList& coachNoiseTags();

// One chunk of coach output (trimmed, maybe several lines or part of one) to a status text, or
// none when the chunk says nothing the player should see.
std::optional<QString> coachStatusText(const QString& chunk);

// The error's text trimmed, without a leading "Exception: " or "CoachInstallException", runs of
// white space made one space, cut to 117 characters and "..." past 120.
QString shortErrorReason(const QString& error);

// The main layout's text for a failed coach start: by install stage for an install failure, else
// the generic text with the short reason.
QString coachStartupErrorText(std::exception_ptr error);
QString coachStartupErrorText(const QString& error);

// "missing match_id" or "missing session_data" for a match end that cannot be read at all.
std::optional<QString> matchEndMalformedReason(const Json& body);
// Why a well-formed match end is not recorded ("status=recovered_after_restart", "no result").
std::optional<QString> matchEndIgnoreReason(const Json& sessionData);

// The action name of the first game binding on the same key with the same set of modifiers.
std::optional<QString> dotaBindingConflict(const QList<DotaBinding>& bindings, const QString& key, const QStringList& modifiers);
