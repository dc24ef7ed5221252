#include "presentation/screens/error/storage_locked_screen.h"

#include "core/services/process_hard_exit.h"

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
QLabel* makeLabel(const QString& text, QWidget* parent, int pointSize, int weight, const QColor& colour) {
    auto* l = new QLabel(parent);
    l->setTextFormat(Qt::PlainText);
    l->setText(text);
    l->setWordWrap(true);
    QFont f = l->font();
    f.setPixelSize(pointSize);
    f.setWeight(static_cast<QFont::Weight>(weight));
    l->setFont(f);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, colour);
    l->setPalette(p);
    return l;
}

QPixmap warningIcon(int size) {
    QPixmap pm(size * 2, size * 2);
    pm.setDevicePixelRatio(2.0);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor amber(0xFF, 0xC1, 0x07);
    QPainterPath tri;
    const double s = size;
    tri.moveTo(s / 2, s * 0.1);
    tri.lineTo(s * 0.94, s * 0.88);
    tri.lineTo(s * 0.06, s * 0.88);
    tri.closeSubpath();
    p.setPen(QPen(amber, s * 0.08, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(tri);
    p.setPen(QPen(amber, s * 0.09, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(s / 2, s * 0.38), QPointF(s / 2, s * 0.6));
    p.drawPoint(QPointF(s / 2, s * 0.74));
    return pm;
}
QIcon closeIcon(int size) {
    QPixmap pm(size * 2, size * 2);
    pm.setDevicePixelRatio(2.0);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0xD0, 0xBC, 0xFF), 1.8, Qt::SolidLine, Qt::RoundCap));
    const double a = size * 0.25, b = size * 0.75;
    p.drawLine(QPointF(a, a), QPointF(b, b));
    p.drawLine(QPointF(b, a), QPointF(a, b));
    return QIcon(pm);
}
} // namespace

StorageLockedScreen::StorageLockedScreen(const QString& boxName, QWidget* parent) : QWidget(parent), m_boxName(boxName) {
    setObjectName(QStringLiteral("storage-locked-screen"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(0x12, 0x12, 0x14));
    setPalette(pal);

    const QColor text(0xE6, 0xE1, 0xE5);
    auto* outer = new QVBoxLayout(this);
    outer->setAlignment(Qt::AlignCenter);
    auto* box = new QWidget(this);
    box->setFixedWidth(480);
    outer->addWidget(box, 0, Qt::AlignCenter);
    auto* col = new QVBoxLayout(box);
    col->setContentsMargins(32, 32, 32, 32);
    col->setSpacing(0);

    auto* icon = new QLabel(box);
    icon->setPixmap(warningIcon(48));
    col->addWidget(icon, 0, Qt::AlignLeft);
    col->addSpacing(16);
    col->addWidget(makeLabel(QStringLiteral("Vexarin is already running"), box, 24, 400, text));
    col->addSpacing(12);
    // Linux wording with the same structure as the other systems' page.
    col->addWidget(makeLabel(QStringLiteral("Another copy of Vexarin is open on this computer and is using the local database. Two copies can't run at the same time."),
                             box, 14, 400, text));
    col->addSpacing(16);
    col->addWidget(makeLabel(QStringLiteral("What to try:"), box, 14, 700, text));
    col->addSpacing(8);
    col->addWidget(makeLabel(QStringLiteral("1. Look for an existing Vexarin window (check other workspaces and the taskbar)."), box, 14, 400, text));
    col->addWidget(makeLabel(QStringLiteral("2. Quit it with its window's close button."), box, 14, 400, text));
    col->addWidget(makeLabel(QStringLiteral("3. Then try opening Vexarin again."), box, 14, 400, text));
    col->addSpacing(24);

    auto* row = new QHBoxLayout();
    row->setSpacing(0);
    auto* quit = new QPushButton(QStringLiteral("Quit"), box);
    quit->setObjectName(QStringLiteral("storage-locked-quit"));
    quit->setIcon(closeIcon(16));
    quit->setIconSize(QSize(16, 16));
    quit->setCursor(Qt::PointingHandCursor);
    quit->setStyleSheet(QStringLiteral("QPushButton { color: #D0BCFF; background: transparent; border: 1px solid #938F99;"
                                       " border-radius: 20px; padding: 8px 20px 8px 14px; font-size: 14px; min-height: 24px; }"
                                       "QPushButton:hover { background: rgba(208,188,255,0.08); }"));
    connect(quit, &QPushButton::clicked, this, &StorageLockedScreen::quitRequested);
    row->addWidget(quit);
    row->addSpacing(12);
    QColor dim(Qt::white);
    dim.setAlphaF(0.38);
    auto* boxLabel = makeLabel(QStringLiteral("(box: ") + boxName + QLatin1Char(')'), box, 10, 400, dim);
    boxLabel->setObjectName(QStringLiteral("storage-locked-box"));
    boxLabel->setWordWrap(false);
    row->addWidget(boxLabel);
    row->addStretch(1);
    col->addLayout(row);
}

QWidget* VexarinStorageLockedApp::createWindow() {
    auto* screen = new StorageLockedScreen(m_boxName);
    screen->setWindowTitle(QStringLiteral("Vexarin"));
    screen->resize(720, 520);
    QObject::connect(screen, &StorageLockedScreen::quitRequested, [] { hardExitProcess(0); });
    return screen;
}

int VexarinStorageLockedApp::run() {
    QWidget* w = createWindow();
    w->show();
    const int code = QApplication::exec();
    delete w;
    return code;
}
