/*
 * Builds a centred two-line page, the screen's name above a fixed note, and stores that name as
 * the widget's object name; screenName() reads it back from there, so renaming the object changes
 * what the getter returns.
 */
#include "presentation/screens/placeholder/placeholder_page.h"

#include <QLabel>
#include <QVBoxLayout>

PlaceholderPage::PlaceholderPage(const QString& screenName, const QVariantMap& arguments, QWidget* parent)
    : QWidget(parent), m_arguments(arguments) {
    setObjectName(screenName);
    auto* col = new QVBoxLayout(this);
    col->setAlignment(Qt::AlignCenter);
    auto* title = new QLabel(screenName, this);
    title->setTextFormat(Qt::PlainText);
    title->setStyleSheet(QStringLiteral("color: #E8EEF7; font-family: Rajdhani; font-size: 32px; font-weight: 600;"));
    auto* note = new QLabel(QStringLiteral("This screen is not built yet."), this);
    note->setTextFormat(Qt::PlainText);
    note->setStyleSheet(QStringLiteral("color: #8FA6C4; font-family: Geist; font-size: 14px;"));
    col->addWidget(title, 0, Qt::AlignHCenter);
    col->addWidget(note, 0, Qt::AlignHCenter);
}
