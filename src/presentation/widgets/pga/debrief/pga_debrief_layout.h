#pragma once
// Layout pieces of the debrief tab: a two-part row that stands side by side above a width and
// stacks below it, and the section slots a host screen hands the tab so its scroll analytics can
// find each section across rebuilds.
#include <QBoxLayout>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <memory>
#include <utility>
#include <vector>

// Side by side (first | second, shares a : b, `wideGap` apart) when the row's own width in design
// pixels is strictly above `threshold`; else stacked, `narrowGap` apart. `reverse` runs the wide row
// right to left.
class PgaSplitRow : public QWidget {
    Q_OBJECT
public:
    struct Config {
        double threshold = 1100;
        int firstShare = 1;
        int secondShare = 1;
        double wideGap = 36;
        double narrowGap = 24;
        bool reverse = false;
        bool topAligned = false;
    };
    PgaSplitRow(QWidget* first, QWidget* second, Config config, QWidget* parent = nullptr);
    bool isWide() const { return m_wide; }
    static bool wideFor(double designWidth, double threshold) { return designWidth > threshold; }
    QWidget* first() const { return m_first; }
    QWidget* second() const { return m_second; }

Q_SIGNALS:
    void modeChanged(bool wide);

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    void apply(bool wide);
    QWidget* m_first;
    QWidget* m_second;
    Config m_config;
    QBoxLayout* m_layout;
    bool m_wide = false;
};

// Stable holders of a tab's sections: one slot widget per name, kept by the host for its whole life.
// A view puts a section's content into its slot; when the view goes, the slots come back to the
// host, so whatever measures them (scroll analytics) keeps pointing at the live section.
class PgaSectionKeys : public QObject {
    Q_OBJECT
public:
    explicit PgaSectionKeys(const QStringList& names, QObject* parent = nullptr);
    ~PgaSectionKeys() override;
    const QStringList& names() const { return m_names; }
    bool has(const QString& name) const { return m_names.contains(name); }
    QWidget* slot(const QString& name) const;
    // The slot holding `content` (its earlier content dropped), or content itself for an unknown name.
    QWidget* wrap(const QString& name, QWidget* content);
    // Takes back every slot that sits inside `view`.
    void release(QWidget* view);
    std::vector<std::pair<QString, QPointer<QWidget>>> sections() const;

private:
    QStringList m_names;
    std::vector<QPointer<QWidget>> m_slots;
    // A never-shown holder a slot waits in between its views: showing a slot with no parent would
    // open it as a window of its own.
    std::unique_ptr<QWidget> m_shelf;
};
