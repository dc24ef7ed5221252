#pragma once
// What the kit's custom-painted widgets tell a screen reader: the text a KitText shows (a heading
// for the title styles, static text otherwise), a switch's on/off state, a slider's value, and
// the announcements of toasts, inline errors and status lines. The interfaces are handed out by
// a factory the toolkit asks before its own, installed when the application starts.
#include <QString>

class QAccessibleEvent;
class QWidget;

namespace kit_a11y {

// What a live region says: a status line (saved, signing in) or an alert (an inline error). Both
// read out as notifications: the desktop's screen reader speaks a notification when it shows, and
// says nothing for an alert that is not a dialog, nor for a name change away from the focus.
enum class Live { status, alert };

// Marks w as a live region: a notification saying its text.
void markLiveRegion(QWidget* w, Live live = Live::status);
// w's shown text became text: its accessible name follows and a screen reader speaks it, when w
// shows (at once when it is shown already: it is shown to the reader again). A live region is
// marked on first use. Empty text only clears the name.
void announce(QWidget* w, const QString& text, Live live = Live::status);
// Speaks text from w's window, for a change no line of its own shows (a page taking over the
// window, a button turning busy): the window's one announcer, a notification out of sight, says it.
void say(QWidget* from, const QString& text);
// Gives window its announcers before anything is said, hidden until they speak, so saying
// something later adds nothing to the window: a child added then moves the window's overlay
// layers on in the list a reader walks, and no event tells the reader of that move.
void prepareAnnouncers(QWidget* window);

// w paints text itself (a badge, a figure, a tag, a key chip, a table row): a screen reader reads
// it as static text (or a heading, for a section's title) saying `text`. Called where w's text is
// set, so what is painted and what is read stay one; a change of a shown text is sent as a name
// change. Empty text reads as nothing.
enum class Painted { text, heading };
void setPaintedText(QWidget* w, const QString& text, Painted as = Painted::text);
// What setPaintedText gave w (empty when nothing).
QString paintedText(const QWidget* w);

// What a control the player presses is to a screen reader. A plain widget with the pointing-hand
// cursor reads as a button by itself; these name the controls a button is the wrong word for (a
// menu, its rows, a tile one of a group is chosen by) and the focusable cards that read out their
// figures. Its name is its accessible name, else the text it paints, else what its children say.
enum class Role { button, menuButton, menu, menuItem, checkBox, radioButton, tabList, tab, group };
void setRole(QWidget* w, Role role);
// w (a check box or a radio button) is now chosen or not: a reader hears it when it changed.
void setChecked(QWidget* w, bool checked);
// w (a tab of a tab list) is now the selected one or not: a reader hears which tab is selected.
void setSelected(QWidget* w, bool selected);
// holder keeps the focus while the keys move a current item inside it (a row of tiles): item (a
// child of holder with a role) is told focused to a reader while holder has the focus. Called as
// the current item changes and as holder takes the focus; nullptr when none is current.
void setCurrentItem(QWidget* holder, QWidget* item);
// w opens a popup (a menu button): whether it is open now.
void setExpanded(QWidget* w, bool expanded);

// w is a card of figures the player reads: Tab stops on it (a click does not: the pointer has
// nothing to do there), and a screen reader reads it as one group saying `summary` ("Vexarin score
// 5.70 out of 10, inconsistent, ..."), the figures in words.
void setReadableCard(QWidget* w, const QString& summary);

// A record as a card reads it out: "6 wins, 1 loss".
QString spokenWinsAndLosses(qint64 wins, qint64 losses);

// Sends a change to a listening screen reader. With none listening nothing is built for it (the
// toolkit would make the widget's interface just to drop the event).
void notify(QAccessibleEvent* e);
// w was chosen or let go (a chip, a tab, a card of a group): its checked state is sent.
void notifyChecked(QWidget* w);
// A test's ear: it hears every change notify sends, a reader listening or not. nullptr: none.
using ChangeWitness = void (*)(QAccessibleEvent*);
void setChangeWitnessForTest(ChangeWitness witness);

// The title a dialog reads out under: its own accessible name, else its first heading, else its
// first line of text.
QString dialogTitle(const QWidget* root);

// What a page says when it takes over the window: its first shown heading and, when the heading
// has one beside it, the line that follows it ("Sign in. Enter your Steam ID and API token.").
// Empty when the page shows no heading.
QString pageTitle(const QWidget* page);

// Names the scroll views a click can focus, so a reader never lands on a nameless pane: the view
// that holds `root` and the views shown inside it, each after the heading it scrolls, else after the
// nearest page around it that has one. A name the view's maker gave it is kept; the others follow
// the page as it changes (a page that was loading names its view anew once it has its heading).
void nameScrollViews(QWidget* root);

// The factory is installed at start-up; this installs it again where a process has no
// application object yet (harmless when it is there).
void installFactory();

}  // namespace kit_a11y
