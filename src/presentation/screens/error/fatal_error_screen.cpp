#include "presentation/screens/error/fatal_error_screen.h"

#include "ui/theme/app_theme.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

FatalErrorScreen::FatalErrorScreen(const QString& what, const QString& path, const QString& error, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("fatal-error-screen"));
    // The app's page colour, type and text colours: this page stands in for the whole app.
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, AppPalette::c(AppPalette::scaffold));
    setPalette(pal);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(32, 32, 32, 32);
    col->setSpacing(12);
    auto addText = [&](const QString& t, const QString& name, const TextStyle& style) {
        auto* l = new QLabel(this);
        l->setObjectName(name);
        l->setTextFormat(Qt::PlainText);
        l->setText(t);
        l->setWordWrap(true);
        l->setTextInteractionFlags(Qt::TextSelectableByMouse);
        l->setFont(style.font());
        QPalette p = l->palette();
        p.setColor(QPalette::WindowText, style.color);
        l->setPalette(p);
        col->addWidget(l);
    };
    const TextStyle detail = AppTheme::caption11(1.0).withColor(AppPalette::c(AppPalette::muted));
    addText(QStringLiteral("Vexarin could not start"), QStringLiteral("fatal-title"), AppTheme::title19(1.0).withColor(AppPalette::c(AppPalette::text)));
    addText(what, QStringLiteral("fatal-what"), AppTheme::body13(1.0).withColor(AppPalette::c(AppPalette::muted)));
    addText(QStringLiteral("Location: ") + path, QStringLiteral("fatal-path"), detail);
    addText(QStringLiteral("Error: ") + error, QStringLiteral("fatal-error"), detail.withColor(AppPalette::c(AppPalette::error)));
    col->addStretch(1);
    auto* quit = new QPushButton(QStringLiteral("Quit"), this);
    quit->setObjectName(QStringLiteral("fatal-quit"));
    quit->setCursor(Qt::PointingHandCursor);
    quit->setFont(AppTheme::label12(1.0).font());
    quit->setStyleSheet(QStringLiteral("QPushButton { color: #3D8BFF; background: transparent; border: 1px solid #3D8BFF;"
                                       " border-radius: 2px; padding: 8px 20px; min-height: 24px; }"
                                       "QPushButton:hover { background: rgba(61,139,255,0.12); }"));
    connect(quit, &QPushButton::clicked, this, &FatalErrorScreen::quitRequested);
    col->addWidget(quit, 0, Qt::AlignLeft);
    // The page's one action takes the keyboard: Space or Enter quits.
    quit->setAutoDefault(true);
    quit->setFocus();
}
