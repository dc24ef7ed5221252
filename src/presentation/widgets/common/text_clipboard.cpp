/*
 * Hands copied text to an installed sink, or to the system clipboard while that sink is empty.
 */
#include "presentation/widgets/common/text_clipboard.h"

#include <QClipboard>
#include <QGuiApplication>

namespace {
// Built on first use, so static initialisation order does not matter.
std::function<void(const QString&)>& sink() {
    static std::function<void(const QString&)> s;
    return s;
}
} // namespace

void TextClipboard::setText(const QString& text) {
    if (sink()) {
        sink()(text);
        return;
    }
    if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(text);
}

void TextClipboard::setSinkForTest(std::function<void(const QString&)> s) { sink() = std::move(s); }
