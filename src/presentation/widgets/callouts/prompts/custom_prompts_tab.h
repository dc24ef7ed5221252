#pragma once
// The timed-prompt tab: the player's own reminders at a game-clock time, each with its repeat and
// roles, a preview, "Edit", "Delete" and a switch; "Add prompt" (up to 20) and "Add from library"
// (the starter templates). Every change is one request through the provider, which reloads the
// rules afterwards; the tab keeps nothing but its result line.
//
//     auto* tab = new CustomPromptsTab(provider);   // the screen loads the rules
#include "data/models/callouts/callout_rules.h"

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class CalloutAddButton;
class CoachCalloutsProvider;
class CustomButton;
class KitSwitch;
class KitText;
class ResultLine;
class ResultLineController;
class QVBoxLayout;

// One prompt: its quoted text over "m:ss · every m:ss until m:ss · roles", a preview, "Edit",
// "Delete" and the switch (all three inert while saving); half opacity and a grey edge when off.
class PromptRow : public QWidget {
    Q_OBJECT
public:
    // "12:00 · every 5:00 until 40:00 · All roles"
    static QString timingLine(const CustomPrompt& prompt);
    PromptRow(CustomPrompt prompt, bool saving, std::function<void()> onEdit, std::function<void()> onDelete, std::function<void(bool)> onToggle,
              QWidget* parent = nullptr);
    const CustomPrompt& prompt() const { return m_prompt; }
    KitText* textLabel() const { return m_text; }
    KitText* lineLabel() const { return m_line; }
    CustomButton* editButton() const { return m_edit; }
    CustomButton* deleteButton() const { return m_delete; }
    KitSwitch* toggle() const { return m_switch; }
    double contentOpacity() const { return m_prompt.enabled ? 1.0 : 0.5; }
    QColor edgeColor() const;
private:
    CustomPrompt m_prompt;
    KitText* m_text;
    KitText* m_line;
    CustomButton* m_edit;
    CustomButton* m_delete;
    KitSwitch* m_switch;
    QWidget* m_frame;
};

class CustomPromptsTab : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxPrompts = 20;
    explicit CustomPromptsTab(CoachCalloutsProvider* provider, QWidget* parent = nullptr);
    ~CustomPromptsTab() override;

    ResultLineController* resultLineController() const { return m_result; }
    QList<PromptRow*> rows() const;
    CalloutAddButton* addButton() const { return m_add; }
    CustomButton* libraryButton() const { return m_library; }

    // The flows behind the buttons.
    QCoro::Task<void> openEditor(std::optional<CustomPrompt> existing = std::nullopt, std::optional<CustomPrompt> templatePrompt = std::nullopt);
    QCoro::Task<void> addFromLibrary();
    QCoro::Task<void> confirmDelete(CustomPrompt prompt);
    QCoro::Task<void> setEnabled(CustomPrompt prompt, bool on);

private:
    void rebuild();
    QWidget* buildBody();
    QPointer<CoachCalloutsProvider> m_provider;
    ResultLineController* m_result;
    QVBoxLayout* m_column;
    QWidget* m_body = nullptr;
    CalloutAddButton* m_add = nullptr;
    CustomButton* m_library = nullptr;
};
