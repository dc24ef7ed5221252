/*
 * Tells the player that another copy is running, and ends this one. VexarinStorageLockedApp drives
 * it: run creates the window, shows it and stays in the event loop until that ends. Quit does not
 * return through run: the screen's quitRequested goes straight to hardExitProcess. Closing the
 * window instead ends the loop by Qt's default, and run then returns the loop's code. A
 * QApplication has to exist before the window is created.
 */
#include "presentation/screens/error/storage_locked_screen.h"

#include "core/services/process_hard_exit.h"
#include "presentation/screens/error/start_page_panel.h"
#include "ui/theme/app_theme.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPushButton>
#include <QIcon>
#include <QVBoxLayout>

namespace {
// The app's own type and colours: this page stands in for the whole app, so it looks like it.
QLabel* makeLabel(const QString& text, QWidget* parent, TextStyle style) {
    // Plain text format keeps a box name with markup characters readable as it is.
    auto* l = new QLabel(parent);
    l->setTextFormat(Qt::PlainText);
    l->setText(text);
    l->setWordWrap(true);
    l->setFont(style.font());
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, style.color);
    l->setPalette(p);
    return l;
}

// Draws at twice the size and marks the pixmap with a device pixel ratio of 2, so it stays sharp
// on dense screens while the painter still works in units of size. For 48 the pixmap is 96 x 96
// pixels, and the triangle runs from its tip at y 4.8 to its base at y 42.24.
QPixmap warningIcon(int size) {
    QPixmap pm(size * 2, size * 2);
    pm.setDevicePixelRatio(2.0);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor amber = AppPalette::c(AppPalette::caution);
    QPainterPath tri;
    const double s = size;
    tri.moveTo(s / 2, s * 0.1);
    tri.lineTo(s * 0.94, s * 0.88);
    tri.lineTo(s * 0.06, s * 0.88);
    tri.closeSubpath();
    p.setPen(QPen(amber, s * 0.08, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // No brush is set, so only the outline is drawn and the middle stays transparent.
    p.drawPath(tri);
    p.setPen(QPen(amber, s * 0.09, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(s / 2, s * 0.38), QPointF(s / 2, s * 0.6));
    // A point drawn with a round cap becomes a dot as wide as the pen, about 4.3 units at size 48:
    // the dot of the exclamation mark.
    p.drawPoint(QPointF(s / 2, s * 0.74));
    return pm;
}
// Uses the same double-size pixmap as warningIcon. At size 16 the cross runs from 4 to 12 in both
// directions, leaving a quarter of the icon free on each side.
QIcon closeIcon(int size) {
    QPixmap pm(size * 2, size * 2);
    pm.setDevicePixelRatio(2.0);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(AppPalette::c(AppPalette::primary), 1.8, Qt::SolidLine, Qt::RoundCap));
    const double a = size * 0.25, b = size * 0.75;
    p.drawLine(QPointF(a, a), QPointF(b, b));
    p.drawLine(QPointF(b, a), QPointF(a, b));
    return QIcon(pm);
}

} // namespace

// The box name changes nothing in the advice; it appears only in the dim label beside Quit.
StorageLockedScreen::StorageLockedScreen(const QString& boxName, QWidget* parent) : QWidget(parent), m_boxName(boxName) {
    setObjectName(QStringLiteral("storage-locked-screen"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, AppPalette::c(AppPalette::scaffold));
    setPalette(pal);

    const TextStyle body = AppTheme::body13(1.0).withColor(AppPalette::c(AppPalette::muted));
    auto* outer = new QVBoxLayout(this);
    outer->setAlignment(Qt::AlignCenter);
    auto* box = new StartPagePanel(this);
    // A fixed width gives the wrapping labels a known line width, 480 - 64 = 416 px inside the
    // margins, from which their heights follow.
    box->setFixedWidth(480);
    outer->addWidget(box, 0, Qt::AlignCenter);
    auto* col = new QVBoxLayout(box);
    col->setContentsMargins(32, 32, 32, 32);
    col->setSpacing(0);

    auto* icon = new QLabel(box);
    icon->setPixmap(warningIcon(48));
    col->addWidget(icon, 0, Qt::AlignLeft);
    col->addSpacing(16);
    col->addWidget(makeLabel(QStringLiteral("Vexarin is already running"), box, AppTheme::title19(1.0).withColor(AppPalette::c(AppPalette::text))));
    col->addSpacing(12);
    // Linux wording with the same structure as the other systems' page.
    col->addWidget(makeLabel(QStringLiteral("Another copy of Vexarin is open on this computer and is using the local database. Two copies can't run at the same time."),
                             box, body));
    col->addSpacing(16);
    col->addWidget(makeLabel(QStringLiteral("What to try:"), box, AppTheme::label12(1.0).withColor(AppPalette::c(AppPalette::text))));
    col->addSpacing(8);
    col->addWidget(makeLabel(QStringLiteral("1. Look for an existing Vexarin window (check other workspaces and the taskbar)."), box, body));
    col->addWidget(makeLabel(QStringLiteral("2. Quit it with its window's close button."), box, body));
    col->addWidget(makeLabel(QStringLiteral("3. Then try opening Vexarin again."), box, body));
    col->addSpacing(24);

    auto* row = new QHBoxLayout();
    row->setSpacing(0);
    auto* quit = new QPushButton(QStringLiteral("Quit"), box);
    quit->setObjectName(QStringLiteral("storage-locked-quit"));
    // The icon takes up the left side of the button, which is why the style below pads 14 px there
    // and 20 px on the right.
    quit->setIcon(closeIcon(16));
    quit->setIconSize(QSize(16, 16));
    quit->setCursor(Qt::PointingHandCursor);
    quit->setFont(AppTheme::label12(1.0).font());
    // The app's outlined button: accent edge and label on the page colour, cut square.
    quit->setStyleSheet(QStringLiteral("QPushButton { color: #3D8BFF; background: transparent; border: 1px solid #3D8BFF;"
                                       " border-radius: 2px; padding: 8px 20px 8px 14px; min-height: 24px; }"
                                       "QPushButton:hover { background: rgba(61,139,255,0.12); }"));
    connect(quit, &QPushButton::clicked, this, &StorageLockedScreen::quitRequested);
    // Enter presses it as Space does: outside a dialog a push button takes Enter only when told to.
    quit->setAutoDefault(true);
    row->addWidget(quit);
    row->addSpacing(12);
    auto* boxLabel = makeLabel(QStringLiteral("(box: ") + boxName + QLatin1Char(')'), box, AppTheme::caption11(1.0).withColor(AppPalette::c(AppPalette::dim)));
    boxLabel->setObjectName(QStringLiteral("storage-locked-box"));
    // makeLabel turns wrapping on; beside the button that could squeeze the name into several
    // short lines.
    boxLabel->setWordWrap(false);
    row->addWidget(boxLabel);
    row->addStretch(1);
    col->addLayout(row);
}

// The window has no parent, so the caller owns it and has to delete it, as run does.
QWidget* VexarinStorageLockedApp::createWindow() {
    auto* screen = new StorageLockedScreen(m_boxName);
    screen->setWindowTitle(QStringLiteral("Vexarin"));
    screen->resize(720, 520);
    // Ends the process from inside the click: the code after exec in run, including the delete, is
    // not reached this way.
    QObject::connect(screen, &StorageLockedScreen::quitRequested, [] { hardExitProcess(0); });
    return screen;
}

int VexarinStorageLockedApp::run() {
    QWidget* w = createWindow();
    w->show();
    const int code = QApplication::exec();
    // Widgets must be destroyed while the QApplication still exists, so the window goes here,
    // before control returns to the caller.
    delete w;
    return code;
}
