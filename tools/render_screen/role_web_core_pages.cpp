// The role-insights web centre, the legend under a web and the small chrome pieces of the panel, on
// the panel's background.
#include "page_registry.h"
#include "render_support.h"

#include "presentation/widgets/common/bare_layouts.h"
#include "presentation/widgets/common/kit_text.h"
#include "presentation/widgets/motion/motion_curves.h"
#include "presentation/widgets/performance/perf_skin.h"
#include "presentation/widgets/role_insights/ri_backdrop.h"
#include "presentation/widgets/role_insights/ri_brackets.h"
#include "presentation/widgets/role_insights/ri_chrome.h"
#include "presentation/widgets/role_insights/ri_gem.h"
#include "presentation/widgets/role_insights/ri_glyphs.h"
#include "presentation/widgets/role_insights/ri_web_core.h"
#include "presentation/widgets/role_insights/ri_web_legend.h"
#include "ui/theme/app_theme.h"

#include <QPainter>
#include <QPalette>
#include <vector>

namespace {
// Shows the parts of the role-insights panel that need no player data: the web centre in three
// looks, the legend at three widths, and the tabs, heading and glyphs. Each page builder starts
// from this shell and puts its pieces into captioned Panel boxes, apart from a few placed straight
// on the page. The core page also freezes the breathing animation of its moving cores and returns
// only after waiting for the logos. Sample values are written directly in the builders.
QWidget* pageShell() {
    auto* page = new QWidget;
    page->setAutoFillBackground(true);
    QPalette pal = page->palette();
    pal.setColor(QPalette::Window, AppPalette::c(AppPalette::scaffold));
    page->setPalette(pal);
    return page;
}

// A panel-coloured box with a caption over its content.
class Panel : public QWidget {
public:
    // Adding the content to the layout makes it a child of this box, so the caller may pass a
    // widget without a parent. The content has the only stretch and takes the height left under
    // the caption.
    Panel(const QString& caption, QWidget* content, QWidget* parent = nullptr) : QWidget(parent) {
        auto* l = bare_layouts::vbox(this);
        l->setContentsMargins(20, 16, 20, 20);
        l->setSpacing(12);
        l->addWidget(new KitText(caption, KitText::scaled(AppTheme::eyebrow11), {}, this));
        l->addWidget(content, 1);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), AppPalette::c(AppPalette::card));
    }
};

// Keeps a core's breath at one value for the picture, whatever restarts it.
void holdBreath(RiWebCore* core, double controllerValue) {
    // Stopping comes before setting, so that a running animation does not overwrite the held
    // value.
    RiBreathController* b = core->breathController();
    b->stop();
    b->setValue(controllerValue);
    // The core is the connection's context, so the handler goes away with it. With 0.0 held, a
    // restart that ticks at 0.2 is stopped and set back to 0.0; a tick that then finds 0.0 and no
    // animation returns at once, which keeps the handler from answering its own change forever.
    QObject::connect(b, &RiBreathController::ticked, core, [b, controllerValue] {
        if (b->value() == controllerValue && !b->isAnimating()) return;
        b->stop();
        if (b->value() != controllerValue) b->setValue(controllerValue);
    });
}

// A square box that keeps its core covering it.
class CoreBox : public QWidget {
public:
    CoreBox(RiWebCore* core, double web, QWidget* parent = nullptr) : QWidget(parent), m_core(core), m_web(web) {
        // The box becomes the core's parent and so its owner; the page's list of cores only
        // borrows the pointers.
        core->setParent(this);
        setMinimumSize(int(web), int(web));
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override { return QSize(int(m_web), int(m_web)); }

protected:
    void resizeEvent(QResizeEvent*) override {
        // The core gets the largest centred square: in a box of 400 by 340 it is 340 wide,
        // starting at x 30 and y 0.
        const int s = std::min(width(), height());
        m_core->setGeometry((width() - s) / 2, (height() - s) / 2, s, s);
    }
    void paintEvent(QPaintEvent*) override {
        // A faint outline of where the web's spokes would end, so the core is seen at its place.
        QPainter p(this);
        // The box paints before its child, so the circle lies under the core. Its radius is a
        // third of the side, about 113 pixels for 340.
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor::fromRgba(0x14FFFFFF), 1.0));
        const int s = std::min(width(), height());
        const QPointF c(width() / 2.0, height() / 2.0);
        p.drawEllipse(c, s / 3.0, s / 3.0);
    }

private:
    RiWebCore* m_core;
    double m_web;
};

QWidget* corePage() {
    auto* page = pageShell();
    auto* l = bare_layouts::hbox(page);
    l->setContentsMargins(40, 40, 40, 40);
    l->setSpacing(24);
    constexpr double kWeb = 340;
    struct Look {
        const char* caption;
        bool still;
        double value;  // controller value
    };
    // The captions name the breath as seen, while the last field is the controller's own value:
    // 0.0 is the look captioned 0.15, and 1.0 is captioned 1.0.
    const Look looks[] = {{"Still (reduced motion), level 0.8", true, 0.0}, {"Breath 0.15 (exhaled)", false, 0.0}, {"Breath 1.0 (inhaled)", false, 1.0}};
    std::vector<RiWebCore*> cores;
    for (const Look& look : looks) {
        // Reduced motion is a global switch, so it is turned on just while the still core is
        // constructed and set to false right after, before the next core is made.
        setReduceMotion(look.still);
        auto* core = new RiWebCore;
        setReduceMotion(false);
        core->setWebGeometry(RiCoreGeometry::forSize(kWeb));
        // The still core is not held, as its look comes from being constructed under reduced
        // motion.
        if (!look.still) holdBreath(core, look.value);
        cores.push_back(core);
        auto* box = new CoreBox(core, kWeb);
        l->addWidget(new Panel(QString::fromUtf8(look.caption), box, page), 0, Qt::AlignTop);
    }
    l->addStretch(1);
    // Returns control once all the cores have their logo, as one that is not ready makes the check
    // false. The locals captured by reference stay valid because the pump finishes before this
    // function does.
    renderPumpUntil([&] {
        for (RiWebCore* c : cores)
            if (!c->logoBaked()) return false;
        return true;
    });
    return page;
}

QWidget* legendPage() {
    auto* page = pageShell();
    auto* l = bare_layouts::vbox(page);
    l->setContentsMargins(40, 40, 40, 40);
    l->setSpacing(24);
    for (int width : {680, 440, 260}) {
        auto* holder = new QWidget;
        // The legend is a plain child of the holder with no layout, so its geometry is set by hand
        // below. The three widths come to 612, 396 and 234 window pixels, and the height is
        // rounded up so that a fraction of a pixel is not cut off the bottom.
        auto* legend = new RiWebLegend(holder);
        // Widths in design pixels, as the stage gives them (0.9 window pixels each at the 1440 x 900 step).
        holder->setFixedSize(int(width * 0.9), int(std::ceil(RiWebLegend::heightFor(width * 0.9, 0.9))));
        legend->setGeometry(holder->rect());
        l->addWidget(new Panel(QStringLiteral("Legend at %1 px").arg(width), holder, page), 0, Qt::AlignLeft);
    }
    l->addStretch(1);
    return page;
}

QWidget* chromePage() {
    auto* page = pageShell();
    // Created before the page's other children, because siblings stack in order of creation and
    // the backdrop has to lie beneath them.
    new RiBackdrop(page);
    auto* l = bare_layouts::vbox(page);
    l->setContentsMargins(40, 40, 40, 40);
    l->setSpacing(24);
    l->addWidget(new RoleInsightsUnavailable(page));

    auto* tabs = new QWidget;
    auto* tl = bare_layouts::hbox(tabs);
    tl->setSpacing(8);
    struct Tab {
        const char* label;
        bool selected;
        bool locked;
    };
    // Selected and locked are independent flags, and the last tab has both. The counts are part of
    // the label text and decide nothing.
    for (const Tab& t : {Tab{"Carry · 24", true, false}, Tab{"Mid · 12", false, false}, Tab{"Offlane · 3", false, true},
                         Tab{"Soft Support · 0", false, true}, Tab{"Hard Support · 2", true, true}}) {
        tl->addWidget(new RoleTab({QString::fromUtf8(t.label), t.selected, t.locked, SweepDirection::left, std::nullopt, [] {}, {}}));
    }
    tl->addStretch(1);
    l->addWidget(new Panel(QStringLiteral("Role tabs (the last two locked; the last selected)"), tabs, page));

    auto* atoms = new QWidget;
    // Matches the 120 pixel height of the bracket frame, the tallest fixed-size piece in this row.
    atoms->setMinimumHeight(120);
    auto* al = bare_layouts::hbox(atoms);
    al->setSpacing(32);
    al->addWidget(new RiSectionHeading(QStringLiteral("Profile · 50-game window"), QStringLiteral("Performance "), QStringLiteral("Web")), 0,
                  Qt::AlignTop);
    al->addWidget(new RiGlyph(RiGlyph::Kind::lock, QSizeF(48, 48), LockPainter::kColor), 0, Qt::AlignTop);
    // The same arrow appears at 7.5 and at 30 pixels, so its shape can be checked at four times
    // the size.
    al->addWidget(new RiGlyph(RiGlyph::Kind::outwardArrow, QSizeF(7.5, 7.5), QColor::fromRgba(0xFF3D8BFF)), 0, Qt::AlignTop);
    al->addWidget(new RiGlyph(RiGlyph::Kind::outwardArrow, QSizeF(30, 30), QColor::fromRgba(0xFF3D8BFF)), 0, Qt::AlignTop);
    for (unsigned colour : {0xFF44D37Au, 0xFFF5C542u, 0xFFFF4D4Du, 0xFF3D8BFFu})
        al->addWidget(new RiGem(QColor::fromRgba(colour), 8), 0, Qt::AlignTop);
    auto* framed = new QWidget;
    framed->setFixedSize(260, 120);
    // The brackets get the frame as parent and no layout; the frame exists only to give them an
    // area of known size.
    new RiWebBrackets(12, framed);
    al->addWidget(framed, 0, Qt::AlignTop);
    al->addStretch(1);
    l->addWidget(new Panel(QStringLiteral("Heading, padlock, outward arrows, gems, brackets"), atoms, page));
    l->addStretch(1);
    return page;
}

RenderPageRegistrar core("role-web-core", "Role-insights web centre: still, breath 0.15 and breath 1.0", [] { return corePage(); });
RenderPageRegistrar legend("role-web-legend", "Role-insights web legend at three widths", [] { return legendPage(); });
RenderPageRegistrar chrome("role-web-chrome", "Role-insights chrome: unavailable notice, role tabs, heading, glyphs", [] { return chromePage(); });
}  // namespace
