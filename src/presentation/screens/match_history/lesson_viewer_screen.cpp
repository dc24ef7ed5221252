#include "presentation/screens/match_history/lesson_viewer_screen.h"

#include "presentation/providers/provider_support.h"
#include "presentation/widgets/common/empty_state.h"
#include "presentation/widgets/common/icon_cache.h"
#include "presentation/widgets/common/kit_text.h"
#include "ui/theme/app_shape.h"
#include "ui/theme/app_theme.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QShortcut>

namespace {
using argb::c;

// The cut-corner "BACK TO PGA" button.
class BackButton : public QWidget {
public:
    explicit BackButton(std::function<void()> onTap) : m_onTap(std::move(onTap)) {
        setObjectName(QStringLiteral("lesson-viewer-back"));
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setAccessibleName(QStringLiteral("BACK TO PGA"));
    }
    QSize sizeHint() const override {
        const UiMetrics m = UiMetrics::of(this);
        const TextStyle s = AppTheme::label12(m.textScale());
        return QSize(qRound(m.logical(14 + 16 + 8 + 14) + kitTextWidth(QStringLiteral("BACK TO PGA"), s)), qRound(m.logical(36)));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const UiMetrics m = UiMetrics::of(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const CutShapeBorder shape(BorderSide{c(m_hovered ? 0x52FFFFFF : AppPalette::outline), m.logical(1)}, QSizeF(m.logical(6), m.logical(11)));
        const QRectF r = QRectF(rect());
        p.fillPath(shape.outerPath(r), c(AppPalette::card));
        shape.paint(p, r);
        const double icon = m.logical(16);
        IconCache::instance().paint(p, QStringLiteral(":/icons/arrow-back.svg"), QRectF(m.logical(14), (height() - icon) / 2, icon, icon), c(AppPalette::text));
        KitTextOptions o;
        o.wrap = false;
        o.alignment = Qt::AlignLeft | Qt::AlignVCenter;
        drawKitText(p, r.adjusted(m.logical(14 + 16 + 8), 0, 0, 0), QStringLiteral("BACK TO PGA"), AppTheme::label12(m.textScale()), o);
    }
    void enterEvent(QEnterEvent*) override {
        m_hovered = true;
        update();
    }
    void leaveEvent(QEvent*) override {
        m_hovered = false;
        update();
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && m_onTap) m_onTap();
    }
    void keyPressEvent(QKeyEvent* e) override {
        if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Space) && m_onTap) m_onTap();
        else QWidget::keyPressEvent(e);
    }

private:
    std::function<void()> m_onTap;
    bool m_hovered = false;
};

}  // namespace

LessonViewerScreen::LessonViewerScreen(QString matchId, QString viewerUrl, LessonViewerNavigation navigation, QWidget* parent)
    : QWidget(parent), m_matchId(std::move(matchId)), m_viewerUrl(std::move(viewerUrl)), m_nav(std::move(navigation)) {
    setObjectName(QStringLiteral("LessonViewerScreen"));
    // Set once, before the first drawing, and never changed.
    m_error = kMessage;

    // The app's own empty state, named for what it is: there is nothing to load, so nothing is
    // offered but the way back in the corner.
    m_panel = new EmptyState(QStringLiteral("Not available on Linux yet"), m_error, std::nullopt, {}, this);
    m_panel->setObjectName(QStringLiteral("lesson-viewer-error"));
    if (auto* text = m_panel->findChild<KitText*>(QStringLiteral("empty-state-message"))) {
        text->setObjectName(QStringLiteral("lesson-viewer-message"));
        text->setMaxWidth(360);
    }

    m_back = new BackButton([this] { goBack(); });
    m_back->setParent(this);
    m_back->raise();

    // The page's one way out is also the desktop's key for it, wherever the keyboard is in the
    // window (a dialog over the page keeps its own Escape).
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WindowShortcut);
    connect(escape, &QShortcut::activated, this, [this] { goBack(); });
}

void LessonViewerScreen::goBack() {
    if (m_nav.canGoBack && m_nav.canGoBack()) {
        if (m_nav.goBack) m_nav.goBack();
        return;
    }
    if (!m_nav.go) return;
    // The id becomes part of a location: only a real match id leads to its analysis.
    if (isValidMatchId(m_matchId)) m_nav.go(QStringLiteral("/postgame-game-analysis/") + m_matchId.trimmed());
    else m_nav.go(QStringLiteral("/game-analysis"));
}

void LessonViewerScreen::paintEvent(QPaintEvent*) { QPainter(this).fillRect(rect(), c(AppPalette::scaffold)); }

void LessonViewerScreen::resizeEvent(QResizeEvent*) {
    const UiMetrics m = UiMetrics::of(this);
    m_panel->setGeometry(rect());
    const QSize s = m_back->sizeHint();
    m_back->setGeometry(qRound(m.logical(24)), qRound(m.logical(24)), s.width(), s.height());
    m_back->raise();
}
