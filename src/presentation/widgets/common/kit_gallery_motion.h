#pragma once
// The motion half of the kit gallery: a chip group with a travelling selection, and the review
// page that freezes chosen animation times for still snapshots.
#include "presentation/widgets/motion/select_sweep.h"

#include <QList>
#include <QStringList>
#include <QWidget>

class SweepChip;

// A row of selectable chips sharing one relay, as the settings and chart chip groups use it.
class SweepChipGroup : public QWidget {
    Q_OBJECT
public:
    SweepChipGroup(QStringList labels, int selected, QWidget* parent = nullptr);
    void setSelectedIndex(int index);
    int selectedIndex() const { return m_selected; }
    SweepRelay* relay() const { return m_relay; }
    const QList<SweepChip*>& chips() const { return m_chips; }
private:
    SweepRelay* m_relay;
    QList<SweepChip*> m_chips;
    int m_selected;
};

class SweepChip : public QWidget {
    Q_OBJECT
public:
    SweepChip(QString label, bool selected, QWidget* parent = nullptr);
    void setSelected(bool s);
    void setSweep(std::optional<SweepSlot> slot, SweepDirection direction);
    SelectSweep* sweep() const { return m_sweep; }
    SweepCue cue() const { return m_cue ? m_cue->cue() : SweepCue{}; }
    QSize sizeHint() const override;
protected:
    void paintEvent(QPaintEvent*) override;
private:
    QString m_label;
    bool m_selected;
    SelectSweep* m_sweep = nullptr;
    SweepCueBuilder* m_cue = nullptr;
};

// The sections of the motion and interaction pieces at rest, for the gallery.
QWidget* makeMotionGallerySection(QWidget* parent);
// Chosen moments of the motion pieces: a sweep from item 0 to 3 at 160 ms, a swap half-way, a hover
// tip below and one above, the scroll-more button shown. Freezes itself once shown.
QWidget* makeKitMotionPage();
