/*
 * Builds the page that stands in for the app after a failed start, from a FatalPageText copied
 * into the screen. The constructor does all the work: one centred panel, a column of labels, then
 * a row with two buttons. Copy details is handled here and then announced with detailsCopied; Quit
 * is only passed on as quitRequested, so the creator of the screen has to connect that signal to
 * end the run. Text styles are taken at scale 1.0, and the layout follows no UI scale.
 */
#include "presentation/screens/error/fatal_error_screen.h"

#include "presentation/screens/error/start_page_panel.h"
#include "ui/theme/app_theme.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
QString outlinedButtonStyle() {
    return QStringLiteral("QPushButton { color: #3D8BFF; background: transparent; border: 1px solid #3D8BFF;"
                          " border-radius: 2px; padding: 8px 20px; min-height: 24px; }"
                          "QPushButton:hover { background: rgba(61,139,255,0.12); }"
                          "QPushButton:focus { border: 2px solid #8AB8FF; }");
}
} // namespace

FatalErrorScreen::FatalErrorScreen(const FatalPageText& text, QWidget* parent) : QWidget(parent), m_text(text) {
    setObjectName(QStringLiteral("fatal-error-screen"));
    // The app's page colour, type and text colours: this page stands in for the whole app.
    setAutoFillBackground(true);
    // Auto-fill paints with the palette's Window role, so the page colour goes there; editing a
    // copy keeps the other roles.
    QPalette pal = palette();
    pal.setColor(QPalette::Window, AppPalette::c(AppPalette::scaffold));
    setPalette(pal);
    auto* outer = new QVBoxLayout(this);
    outer->setAlignment(Qt::AlignCenter);
    // A fixed width, so the wrapped lines are measured at the width they are drawn at.
    auto* box = new StartPagePanel(this);
    // With the 32 px margins on both sides, the labels wrap at 560 - 64 = 496 px.
    box->setFixedWidth(560);
    outer->addWidget(box, 0, Qt::AlignCenter);
    auto* col = new QVBoxLayout(box);
    col->setContentsMargins(32, 32, 32, 32);
    col->setSpacing(0);
    // Plain text format shows a cause or path holding something like <b> as it is, instead of
    // reading it as markup. The font carries no colour, so the style's colour goes in through the
    // palette.
    auto addText = [&](const QString& t, const QString& name, const TextStyle& style, bool selectable = false) {
        auto* l = new QLabel(box);
        l->setObjectName(name);
        l->setTextFormat(Qt::PlainText);
        l->setText(t);
        l->setWordWrap(true);
        // Selecting by mouse gives the label click focus only, which keeps it out of the Tab order
        // of the buttons.
        if (selectable) l->setTextInteractionFlags(Qt::TextSelectableByMouse);
        l->setFont(style.font());
        QPalette p = l->palette();
        p.setColor(QPalette::WindowText, style.color);
        l->setPalette(p);
        col->addWidget(l);
        return l;
    };
    const QColor textColour = AppPalette::c(AppPalette::text);
    const QColor muted = AppPalette::c(AppPalette::muted);
    addText(QStringLiteral("Vexarin could not start"), QStringLiteral("fatal-title"), AppTheme::title19(1.0).withColor(textColour));
    col->addSpacing(12);
    addText(m_text.cause, QStringLiteral("fatal-what"), AppTheme::body13(1.0).withColor(textColour));
    col->addSpacing(12);
    addText(m_text.pathLabel, QStringLiteral("fatal-path-label"), AppTheme::caption11(1.0).withColor(muted));
    col->addSpacing(4);
    // The path is what the player types or pastes in a file manager or terminal.
    addText(m_text.path, QStringLiteral("fatal-path"), AppTheme::body13(1.0).withColor(textColour), true);
    col->addSpacing(16);
    addText(QStringLiteral("What to do:"), QStringLiteral("fatal-advice-label"), AppTheme::label12(1.0).withColor(textColour));
    col->addSpacing(4);
    addText(m_text.advice, QStringLiteral("fatal-advice"), AppTheme::body13(1.0).withColor(muted));
    col->addSpacing(24);

    auto* row = new QHBoxLayout();
    row->setSpacing(12);
    auto* quit = new QPushButton(QStringLiteral("Quit"), box);
    quit->setObjectName(QStringLiteral("fatal-quit"));
    auto* copy = new QPushButton(QStringLiteral("Copy details"), box);
    copy->setObjectName(QStringLiteral("fatal-copy-details"));
    for (QPushButton* b : {quit, copy}) {
        b->setCursor(Qt::PointingHandCursor);
        b->setFont(AppTheme::label12(1.0).font());
        b->setStyleSheet(outlinedButtonStyle());
        row->addWidget(b);
    }
    row->addStretch(1);
    col->addLayout(row);
    connect(quit, &QPushButton::clicked, this, &FatalErrorScreen::quitRequested);
    // Reads m_text at the time of the click, when the constructor's argument may be long gone.
    // With the label "Data folder" and the path "/data", the clipboard gets "Data folder /data", a
    // line break and then the raw details.
    connect(copy, &QPushButton::clicked, this, [this] {
        // The folder with the error, as one report would want them.
        QApplication::clipboard()->setText(m_text.pathLabel + QLatin1Char(' ') + m_text.path + QLatin1Char('\n') + m_text.details);
        Q_EMIT detailsCopied();
    });
    // The page's one way out takes the keyboard: Space or Enter quits; Tab reaches Copy details.
    quit->setAutoDefault(true);
    copy->setAutoDefault(true);
    setTabOrder(quit, copy);
    // The window is not shown yet: Qt remembers this choice and gives Quit the focus once the
    // window becomes active.
    quit->setFocus();
}
