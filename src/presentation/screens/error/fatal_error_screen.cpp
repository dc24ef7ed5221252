#include "presentation/screens/error/fatal_error_screen.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

FatalErrorScreen::FatalErrorScreen(const QString& what, const QString& path, const QString& error, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("fatal-error-screen"));
    setStyleSheet(QStringLiteral("FatalErrorScreen, QWidget#fatal-body { background: #121214; } QLabel { color: #E6E1E5; font-size: 14px; }"));
    setAttribute(Qt::WA_StyledBackground);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(32, 32, 32, 32);
    col->setSpacing(12);
    auto addText = [&](const QString& t, const QString& name, int px, bool bold) {
        auto* l = new QLabel(this);
        l->setObjectName(name);
        l->setTextFormat(Qt::PlainText);
        l->setText(t);
        l->setWordWrap(true);
        l->setTextInteractionFlags(Qt::TextSelectableByMouse);
        QFont f = l->font();
        f.setPixelSize(px);
        f.setBold(bold);
        l->setFont(f);
        col->addWidget(l);
    };
    addText(QStringLiteral("Vexarin could not start"), QStringLiteral("fatal-title"), 22, true);
    addText(what, QStringLiteral("fatal-what"), 14, false);
    addText(QStringLiteral("Location: ") + path, QStringLiteral("fatal-path"), 13, false);
    addText(QStringLiteral("Error: ") + error, QStringLiteral("fatal-error"), 13, false);
    col->addStretch(1);
    auto* quit = new QPushButton(QStringLiteral("Quit"), this);
    quit->setObjectName(QStringLiteral("fatal-quit"));
    connect(quit, &QPushButton::clicked, this, &FatalErrorScreen::quitRequested);
    col->addWidget(quit, 0, Qt::AlignLeft);
}

int runFatalErrorApp(const QString& what, const QString& path, const QString& error) {
    FatalErrorScreen screen(what, path, error);
    screen.setWindowTitle(QStringLiteral("Vexarin"));
    screen.resize(640, 360);
    QObject::connect(&screen, &FatalErrorScreen::quitRequested, [] { QApplication::exit(1); });
    screen.show();
    QApplication::exec();
    return 1;
}
