#pragma once
// The call-out editor at "/settings/coach-callouts": the settings header, the bar of the editor's
// tabs and the selected tab, scrolling as one page. It asks the provider for the rules once it has
// shown its first frame (rules already loaded in this run are not fetched again).
//
// PLACEHOLDER frame: only the built-in call-outs tab is built so far. The timed-prompt and
// conditional-rule tabs are listed but inert, and the guard against leaving with unsaved built-in
// edits is not here yet; the call-outs screen work completes both.
#include <QPointer>
#include <QWidget>

class BuiltinCalloutsTab;
class CalloutSegmentBar;
class CoachCalloutsProvider;
class QScrollArea;
class SweepRelay;

class CoachCalloutsScreen : public QWidget {
    Q_OBJECT
public:
    explicit CoachCalloutsScreen(CoachCalloutsProvider* provider, QWidget* parent = nullptr);
    BuiltinCalloutsTab* builtinTab() const { return m_builtin; }
    CalloutSegmentBar* tabBar() const { return m_bar; }
    QScrollArea* scrollArea() const { return m_scroll; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void rebuildTabBar();
    QPointer<CoachCalloutsProvider> m_provider;
    SweepRelay* m_tabRelay = nullptr;
    QWidget* m_barHolder = nullptr;
    CalloutSegmentBar* m_bar = nullptr;
    BuiltinCalloutsTab* m_builtin = nullptr;
    QScrollArea* m_scroll = nullptr;
};
