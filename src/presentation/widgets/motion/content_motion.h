#pragma once
// Three small motions of content: a swap that fades one content out and the next one in, a
// sideways shake after a rejected entry, and a number that counts up to its value on entrance.
// Timings and offsets are pure functions, so they are tested without a window.
#include "ui/theme/text_style.h"
#include "ui/theme/ui_scale.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QVariantAnimation>
#include <QWidget>
#include <functional>
#include <optional>

class QGraphicsOpacityEffect;

// Shows one content at a time; a content given with a new key swaps in: the old one fades out
// over 120 ms, then the new one fades in and rises `offset` pixels over 220 ms.
class SwapContent : public QWidget {
    Q_OBJECT
public:
    struct Plan {
        int inMs = 0;
        int outMs = 0;
        bool reduce = false;
    };
    static Plan plan(bool reduce, bool foreground);
    // Opacity of the incoming content at controller value t (0..1 over inMs) and how far below its
    // place it is (times offset).
    static double incomingOpacity(const Plan& plan, double t);
    static double incomingDrop(const Plan& plan, double t, double offset);
    // Opacity of the outgoing content at controller value t (1 down to 0 over outMs).
    static double outgoingOpacity(const Plan& plan, double t);

    explicit SwapContent(double offset = 8, Qt::Alignment alignment = Qt::AlignTop | Qt::AlignLeft, QWidget* parent = nullptr);
    // The content and its identity; a new key starts a swap, the same key just replaces the widget.
    void setContent(QWidget* content, const QString& key);
    QWidget* current() const { return m_current.widget; }
    QString currentKey() const { return m_key; }
    int outgoingCount() const;
    double currentOpacity() const;
    double currentDrop() const;  // logical pixels
    const Plan& lastPlan() const { return m_plan; }
    void settle();
    // Stops a running swap ms after it began (still snapshots).
    void freezeAt(int ms);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    struct Layer {
        QPointer<QWidget> widget;
        QGraphicsOpacityEffect* effect = nullptr;
        QVariantAnimation* anim = nullptr;
        double t = 1.0;
    };
    void place(Layer& l);
    void apply(Layer& l, bool incoming);
    Layer m_current;
    QList<Layer> m_outgoing;
    QString m_key;
    Plan m_plan;
    double m_offset;
    Qt::Alignment m_alignment;
};

// Shakes its content sideways once per change of `trigger`: three swings dying away over 320 ms.
class Shake : public QWidget {
    Q_OBJECT
public:
    // Sideways displacement at progress t: (1 - t) * distance * sin(6 pi t) inside (0, 1), else 0.
    static double offsetAt(double t, double distance);

    explicit Shake(QWidget* child, int trigger = 0, double distance = 8, int durationMs = 320, QWidget* parent = nullptr);
    void setTrigger(int trigger);
    int trigger() const { return m_trigger; }
    double progress() const { return m_t; }
    double offset() const { return offsetAt(m_t, m_distance); }  // logical pixels, positive right
    bool isShaking() const { return m_anim.state() == QAbstractAnimation::Running; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    void place();
    QWidget* m_child;
    int m_trigger;
    double m_distance;
    int m_durationMs;
    double m_t = 0.0;
    QVariantAnimation m_anim;
};

// A number that counts from zero to its value on the entrance curve, in tabular digits so it does
// not jitter, and again whenever the page entrance above it is replayed.
class CountUpText : public QWidget {
    Q_OBJECT
public:
    using StyleFn = std::function<TextStyle(const UiMetrics&)>;
    struct Config {
        double value = 0.0;
        int decimals = 2;
        StyleFn style;
        int durationMs = 600;
        QString prefix;
        QString suffix;
        bool replayOnEntrance = true;
    };
    // The text shown at curved progress p: value once p reached 1, value * p before.
    static QString textAt(const Config& c, double p);

    explicit CountUpText(Config config, QWidget* parent = nullptr);
    ~CountUpText() override;
    QString text() const { return textAt(m_config, curved()); }
    QString finalText() const { return textAt(m_config, 1.0); }
    double controllerValue() const { return m_value; }
    double curved() const;
    bool isRunning() const { return m_anim.state() == QAbstractAnimation::Running; }
    bool isWatchingLifecycle() const { return bool(m_watch); }
    TextStyle currentStyle() const;
    void finishNow();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void showEvent(QShowEvent* e) override;
    void paintEvent(QPaintEvent*) override;

private:
    void startEntrance();
    void restartEntrance(bool reduce);
    void stopWatching();
    Config m_config;
    QVariantAnimation m_anim;
    double m_value = 0.0;
    bool m_started = false;
    std::optional<int> m_generation;
    int m_run = 0;
    QMetaObject::Connection m_watch;
};
