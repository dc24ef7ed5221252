// The UI kit gallery as a render_screen page.
#include "page_registry.h"

#include "presentation/widgets/common/kit_gallery.h"
#include "presentation/widgets/common/kit_gallery_motion.h"

#include <QEvent>
#include <QTimer>
#include <QWidget>

namespace {
// Settles entrances and transitions once shown, so the grab is a still of the rest states.
class Settler : public QObject {
public:
    explicit Settler(QWidget* page) : QObject(page), m_page(page) { page->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Show) QTimer::singleShot(0, m_page, [p = m_page] { settleKitAnimations(p); });
        return false;
    }
    QWidget* m_page;
};

const RenderPageRegistrar reg("kit-gallery", "Every UI kit component in its variants and states", [] {
    QWidget* page = makeKitGallery();
    new Settler(page);
    return page;
});

const RenderPageRegistrar motionReg("kit-motion", "Motion pieces frozen at chosen times: sweep, swap, hover tips, scroll-more", [] {
    return makeKitMotionPage();
});
}  // namespace
