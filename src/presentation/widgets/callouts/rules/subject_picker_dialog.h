#pragma once
// The searchable, grouped list a condition's subject is picked from: the catalog's items under
// "ITEMS", its facts under "HERO", "PLAYER", "MAP" or "OTHER" by their group. An empty search
// shows every group closed with its count; a search opens the groups that match.
//
//     const std::optional<DraftCondition> picked = co_await showSubjectPicker(this, catalog);
#include "presentation/widgets/callouts/rules/draft_condition.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class KitText;
class QLineEdit;
class QVBoxLayout;

// A tappable header (drop-down mark, upper-case title, muted count) over its entries when open.
class CollapsibleGroup : public QWidget {
    Q_OBJECT
public:
    CollapsibleGroup(QString title, int count, QList<QWidget*> children, bool initiallyOpen, QWidget* parent = nullptr);
    QString title() const { return m_title; }
    int count() const { return m_count; }
    bool isOpen() const { return m_open; }
    void toggle();
    QWidget* header() const { return m_header; }
    QList<QWidget*> entries() const { return m_children; }
Q_SIGNALS:
    void toggled(bool open);
private:
    QString m_title;
    int m_count;
    QList<QWidget*> m_children;
    QWidget* m_header;
    QWidget* m_mark;
    QWidget* m_body;
    bool m_open;
};

class SubjectPickerDialog : public QWidget {
    Q_OBJECT
public:
    struct Entry {
        QString label;
        DraftCondition draft;
    };
    struct Group {
        QString title;   // "Items", "Hero", "Player", "Map", "Other"
        QList<Entry> entries;
    };
    // The groups for a search text, in their order, empty ones left out.
    static QList<Group> groupsFor(const FactCatalog& catalog, const QString& query);

    SubjectPickerDialog(FactCatalog catalog, std::function<void(std::optional<DraftCondition>)> done, QWidget* parent = nullptr);
    QLineEdit* searchField() const { return m_search; }
    void setQuery(const QString& query);
    QString query() const { return m_query; }
    QList<CollapsibleGroup*> groups() const;
    CollapsibleGroup* group(const QString& upperTitle) const;
    KitText* noMatches() const { return m_noMatches; }
    void cancel();
private:
    void rebuildList();
    FactCatalog m_catalog;
    std::function<void(std::optional<DraftCondition>)> m_done;
    QString m_query;
    bool m_searching = false;
    QLineEdit* m_search;
    QVBoxLayout* m_listColumn;
    QWidget* m_list = nullptr;
    KitText* m_noMatches = nullptr;
    // Open or closed as the player left each group, by title, while the search stays empty or
    // stays filled; forgotten when it turns from one to the other.
    QHash<QString, bool> m_open;
};

QCoro::Task<std::optional<DraftCondition>> showSubjectPicker(QWidget* context, FactCatalog catalog);
