#pragma once
// The pieces a page is built of beyond the kit's controls: its background, a centred scrolling
// column, a cross-fading holder, a floating notice, a button's busy ring and a gap that follows the
// UI scale, plus the router's go and whether a page is still the one on screen.
#include <QColor>
#include <QPointer>
#include <QString>
#include <QVariantAnimation>
#include <QVariantMap>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class ClockTimer;
class KitText;
class QGraphicsOpacityEffect;
struct UiMetrics;

// The router's go: replaces the current location (the route guard runs first).
using ScreenGo = std::function<void(const QString& location, const QVariantMap& extra)>;

// A page is still mounted while it exists and every stack above it shows it. A page the router
// replaced stays alive until its deferred deletion, but is no longer the current one.
bool isPageMounted(const QWidget* page);

// A page background filled with one colour.
class PageBackground : public QWidget {
    Q_OBJECT
public:
    explicit PageBackground(QColor colour, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QColor m_colour;
};

class QVBoxLayout;
// Fills `page` edge to edge with a background in the page colour and returns the background's
// column, without margins or spacing (the background is the column's parentWidget()).
QVBoxLayout* pageBackgroundColumn(QWidget* page);

// A centred, scrollable column (padding 16 horizontal, 32 vertical) holding a box at most maxWidth
// wide, on the page colour. The box has its own padding, fill and 2 corner radius when fill is set.
class CentredScrollColumn : public QWidget {
    Q_OBJECT
public:
    struct Config {
        double maxWidth = 440;
        double boxPadding = 0;
        std::optional<QColor> boxFill;
        QString boxKey;
    };
    CentredScrollColumn(QWidget* content, Config config, QWidget* parent = nullptr);
    QWidget* box() const { return m_box; }

private:
    QWidget* m_box;
};

// Cross-fades between contents identified by a key (220 ms, entrance curve): a new key fades the
// new content in over the old one; the same key keeps what is shown.
class FadeSwitcher : public QWidget {
    Q_OBJECT
public:
    static constexpr int kDurationMs = 220;
    explicit FadeSwitcher(QWidget* parent = nullptr);
    // Shows make()'s widget under key unless key is already shown. Returns the current content.
    QWidget* show(const QString& key, const std::function<QWidget*()>& make);
    QWidget* current() const { return m_current; }
    QString currentKey() const { return m_key; }
    bool isAnimating() const;
    void finishNow();

    // As tall as the current content at the given width; the leaving one only overlaps it.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override;

protected:
    void resizeEvent(class QResizeEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place();
    QPointer<QWidget> m_current;
    QPointer<QWidget> m_leaving;
    QString m_key;
    bool m_hasKey = false;
    QVariantAnimation m_anim;
};

// A short floating notice near the bottom of the window: white, the text in Rajdhani 15 in
// 0xFF475569, shown for 3 seconds, fading in over 500 ms and out over 700 ms. Showing one removes the
// one shown before.
class FloatingNotice : public QWidget {
    Q_OBJECT
public:
    static constexpr int kShownMs = 3000;
    static constexpr int kInMs = 500;
    static constexpr int kOutMs = 700;
    // Shows text over anchor's window; nothing happens when anchor has no window.
    static FloatingNotice* show(QWidget* anchor, const QString& text);
    static FloatingNotice* current();
    QString text() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    FloatingNotice(const QString& text, QWidget* parent);
    void dismiss();
    void place();
    KitText* m_label;
    QGraphicsOpacityEffect* m_fade;
    QVariantAnimation m_anim;
    std::unique_ptr<ClockTimer> m_timer;
};

// A small spinning ring in place of a button's label while its action runs.
class ButtonSpinner : public QWidget {
    Q_OBJECT
public:
    explicit ButtonSpinner(QColor colour, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(class QShowEvent*) override;
    void hideEvent(class QHideEvent*) override;

private:
    QColor m_colour;
    QVariantAnimation m_anim;
};

// A fixed vertical gap whose height follows the UI scale.
QWidget* scaledGap(QWidget* parent, std::function<double(const UiMetrics&)> px);
