#pragma once
// Ready-made call-outs the player adopts in one step from the timed-prompt tab: a timed one fills
// the prompt dialog for a last look, a smart one is a conditional rule created at once.
//
//     const std::optional<CalloutTemplate> chosen = co_await showCalloutTemplateLibrary(this);
#include "data/models/callouts/callout_rules.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>

struct CalloutConditionalTemplate {
    QStringList roles;
    QString text;
    ConditionalTrigger trigger;
};

struct CalloutTemplate {
    QString title;
    QString description;
    std::optional<CustomPrompt> prompt;                    // timed templates
    std::optional<CalloutConditionalTemplate> conditional; // smart templates
    bool isTimed() const { return prompt.has_value(); }
};

extern const QList<CalloutTemplate> kCalloutTemplates;

// "Starter callouts": one entry per template, tapping one answers its index; "Close" answers none.
class CalloutTemplateLibrary : public QWidget {
    Q_OBJECT
public:
    static inline const QString kIntro = QStringLiteral(
        "Proven reminders you can adopt in one tap. Timed ones open the editor so you can tweak them first; smart ones are added "
        "right away and can be edited under Conditional rules.");
    explicit CalloutTemplateLibrary(std::function<void(std::optional<int>)> done, QWidget* parent = nullptr);
    // The entries, in template order.
    QList<QWidget*> entries() const { return m_entries; }
    void choose(int index);
    void close();
private:
    std::function<void(std::optional<int>)> m_done;
    QList<QWidget*> m_entries;
};

QCoro::Task<std::optional<CalloutTemplate>> showCalloutTemplateLibrary(QWidget* context);
