#include "core/services/tour_copy.h"

// The guided tour's copy. Edit texts here; stop order and behaviour belong to the tour itself.
const char* const kTourCopyDocument = R"json({
  "_meta": {
    "description": "Copy of every guided-tour stop: titles, bodies and button labels.",
    "ids_and_indices": "Entry ids are stable; the numeric stop index comes from the tour's stop list, not from this document.",
    "fields": {
      "title": "Tooltip title.",
      "body": "Tooltip body; blank lines separate paragraphs.",
      "primary_button_label": "Label of the main button; \"Next\" when absent.",
      "secondary_button_label": "Label of the second button, for stops that have two."
    }
  },
  "welcome": {
    "_where": "stop 0: the welcome modal",
    "title": "Welcome To Vexarin",
    "body": "We turn every Dota 2 match into coaching — we analyze your games, spot your gaps, and guide you live in the next one. Hit Next for a quick tour (replay anytime from Settings).",
    "primary_button_label": "Next"
  },
  "main_tabs.performance_profile": {
    "_where": "stop 1: the Performance Profile tab",
    "title": "Performance Profile",
    "body": "Your performance picture, built from matches you played in the last 14 days (up to 50).",
    "primary_button_label": "Next"
  },
  "pp.avatar": {
    "_where": "stop 2: the profile card avatar",
    "title": "You",
    "body": "Your Steam avatar and current Dota 2 rank.",
    "primary_button_label": "Next"
  },
  "pp.ai_summary": {
    "_where": "stop 3: the performance summary card",
    "title": "Performance Summary",
    "body": "Our key observations from across all your analyzed matches.",
    "primary_button_label": "Next"
  },
  "pp.strengths": {
    "_where": "stop 4: the strengths panel",
    "title": "Strengths & Areas to Improve",
    "body": "What you are good at and where you need to improve, for your top 2 most-played roles. You need at least 5 matches in a role for us to identify these reliably.",
    "primary_button_label": "Next"
  },
  "pp.top_picks": {
    "_where": "stop 5: the top picks row",
    "title": "Your Top Picks",
    "body": "Your most played roles arranged left to right, with winrates and most-played heroes within each.",
    "primary_button_label": "Next"
  },
  "pp.start_coached_session": {
    "_where": "stop 6: the start coached session button",
    "title": "Try a Coached Session",
    "body": "Want to see Vexarin in action? Play a coached match! Let's plan your next match.",
    "primary_button_label": "Next"
  },
  "main_tabs.goal_setting": {
    "_where": "stop 7: the Goal Setting tab",
    "title": "Goal Setting",
    "body": "This is the Goal Setting Screen. Plan your next match here by selecting the roles you want to play, our recommended heroes for that role, and what you should focus on.",
    "primary_button_label": "Next"
  },
  "goals.suggested_tab": {
    "_where": "stop 8: the suggested tab",
    "title": "Suggested Goal Setting",
    "body": "These are the roles we suggest you play, based on history.",
    "primary_button_label": "Next"
  },
  "goals.comfort_heroes": {
    "_where": "stop 9: the comfort heroes list",
    "title": "Comfort Heroes",
    "body": "Heroes you play best in this role, ranked by your winrate.",
    "primary_button_label": "Next"
  },
  "goals.custom_tab": {
    "_where": "stop 10: the custom tab",
    "title": "Custom Goal Setting",
    "body": "In case you want to play any other roles, you can choose up to two here.",
    "primary_button_label": "Next"
  },
  "goals.custom_carry_selector": {
    "_where": "stop 11: the carry role selector",
    "title": "Pick a Role",
    "body": "Click a role to set what you want to play this match. We've selected Carry as an example so you can see how the recommendations work.",
    "primary_button_label": "Next"
  },
  "goals.meta_picks": {
    "_where": "stop 12: the meta picks",
    "title": "Meta Picks for This Role",
    "body": "The strongest heroes in the current meta for the chosen role, with some custom recommendations from Vexarin.",
    "primary_button_label": "Next"
  },
  "goals.areas_to_focus": {
    "_where": "stop 13: the areas to focus list",
    "title": "Areas to Focus On",
    "body": "What you can focus on, based on our analysis of your matches in this role.",
    "primary_button_label": "Next"
  },
  "goals.launch_game": {
    "_where": "stop 14: the launch game button",
    "title": "Launch your game",
    "body": "Click here to launch Dota 2 and play a coached match.\n\nIMPORTANT: The roles you selected here do not transfer over to Dota 2. Vexarin will detect your assigned role during hero selection, and coach you accordingly. In case you trade your role, you can use the Ctrl+Shift+[1-5] hotkeys to let the coach know your actual role and get role-specific guidance during the match.",
    "primary_button_label": "Continue Tour"
  },
  "session.summary": {
    "_where": "stop 15: the session summary header",
    "title": "Session Summary",
    "body": "Welcome back! Here you can see a brief overview of your Dota 2 session.",
    "primary_button_label": "Next"
  },
  "session.match_card": {
    "_where": "stop 16: the first match card",
    "title": "Session Matches",
    "body": "Each card breaks down one match — scores, KDA, role, and a quick takeaway.",
    "primary_button_label": "Next"
  },
  "session.view_full_match": {
    "_where": "stop 17: the view full match button",
    "title": "View Full Match Analysis",
    "body": "Open the deep dive for any match. It takes a few minutes to process — you can safely close this screen and see the analysis from Game Analysis as well.",
    "primary_button_label": "Next"
  },
  "main_tabs.game_analysis": {
    "_where": "stop 18: the Game Analysis tab",
    "title": "Game Analysis",
    "body": "This is the place to get to the CORE of your Dota 2 performance in each match.",
    "primary_button_label": "Next"
  },
  "ga.match_history": {
    "_where": "stop 19: the match history table",
    "title": "Match History",
    "body": "Each of your matches is listed here. Click any row to open that match's Post-Game Analysis.",
    "primary_button_label": "Next"
  },
  "pga.debrief_tab": {
    "_where": "stop 20: the debrief tab",
    "title": "Debrief",
    "body": "A deep dive into the match — what happened, what went well, and what didn't.",
    "primary_button_label": "Next"
  },
  "pga.match_summary": {
    "_where": "stop 21: the match summary section",
    "title": "Match Summary",
    "body": "Benchmark graphs vs similar players, plus a narrative of how the game went.",
    "primary_button_label": "Next"
  },
  "pga.early_game": {
    "_where": "stop 22: the early game section",
    "title": "Early Game",
    "body": "How your early game went. Mid and Late Game sections follow below.",
    "primary_button_label": "Next"
  },
  "pga.scorecard_tab": {
    "_where": "stop 23: the scorecard tab",
    "title": "Scorecard",
    "body": "A numerical breakdown of your performance across every key metric.",
    "primary_button_label": "Next"
  },
  "settings.voice_change": {
    "_where": "stop 24: the voice picker",
    "title": "Voice Change",
    "body": "Pick which coach voice you want to hear during your match. Try a few and find one you like.",
    "primary_button_label": "Next"
  },
  "settings.voice_feedback": {
    "_where": "stop 25: the voice feedback switch",
    "title": "Voice Feedback",
    "body": "Toggle the coach's voice on or off. Turn it off if you want silent coaching, turn it back on whenever you're ready to hear live feedback.",
    "primary_button_label": "Next"
  },
  "settings.voice_volume": {
    "_where": "stop 26: the volume slider",
    "title": "Voice Volume",
    "body": "Adjust how loud the coach is in-game. Slide left for quieter, right for louder — find the level that doesn't drown out the game.",
    "primary_button_label": "Next"
  },
  "settings.role_hotkeys": {
    "_where": "stop 27: the role hotkeys group",
    "title": "Role Override Hotkeys",
    "body": "If you want to play another role or trade roles mid-game, press your assigned hotkey (e.g. Ctrl+Shift+1 for Carry) and the coach will switch to that role's guidance.",
    "primary_button_label": "Next"
  },
  "settings.app_updates": {
    "_where": "stop 28: the app updates row",
    "title": "App Updates",
    "body": "See your current app version, check for updates manually.",
    "primary_button_label": "Next"
  },
  "settings.troubleshooting": {
    "_where": "stop 29: the troubleshooting group",
    "title": "Troubleshooting",
    "body": "If something goes wrong with the app or during a match, click \"Report Issues\" here — we'll get your logs and use them to analyze and fix the problem.",
    "primary_button_label": "Next"
  },
  "settings.delete_account": {
    "_where": "stop 30: the delete account row",
    "title": "Delete My Account",
    "body": "Permanently remove your account and all data from Vexarin.",
    "primary_button_label": "Got It"
  }
})json";
