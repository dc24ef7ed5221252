#pragma once
// A plain window for the start-up failures the app cannot run without (storage or its directory):
// what went wrong in a player's words, where, and what to do about it. The error as the system gave
// it is not shown; "Copy details" puts it on the clipboard for a report. Its Quit asks to end the
// run; the app ends it with a non-zero code.
#include <QString>
#include <QWidget>

struct FatalPageText {
    QString cause;     // one sentence: what is wrong
    QString pathLabel; // what the path is ("Data folder", "The file in the way")
    QString path;
    QString advice;    // what the player can do
    QString details;   // the raw error, for "Copy details"
};

class FatalErrorScreen : public QWidget {
    Q_OBJECT
public:
    explicit FatalErrorScreen(const FatalPageText& text, QWidget* parent = nullptr);
    const FatalPageText& text() const { return m_text; }

Q_SIGNALS:
    void quitRequested();
    void detailsCopied();

private:
    FatalPageText m_text;
};
