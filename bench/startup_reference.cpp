// The bare program bench_startup compares the app with: one 1440x900 Qt Widgets window that
// registers the same 17 font files and paints one SVG and the sign-in card's title, "Sign in", in
// the face and size the card draws it with (Rajdhani Bold, 27 px), in its first frame.
#include <QApplication>
#include <QDir>
#include <QFontDatabase>
#include <QPainter>
#include <QSvgRenderer>
#include <QWidget>

namespace {
class Page : public QWidget {
public:
    Page() : m_svg(QStringLiteral(VEXARIN_ASSETS_DIR "/icons/vexarin_name_logo.svg")) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), QColor(0x0A, 0x0F, 0x18));
        m_svg.render(&p, QRectF(40, 40, 240, 60));
        p.setPen(Qt::white);
        QFont title(QStringLiteral("Rajdhani"));
        title.setWeight(QFont::Bold);
        title.setPixelSize(27);
        title.setStyleStrategy(QFont::PreferAntialias);
        title.setHintingPreference(QFont::PreferVerticalHinting);
        p.setFont(title);
        p.drawText(QPointF(40, 140), QStringLiteral("Sign in"));
    }

private:
    QSvgRenderer m_svg;
};
} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QDir fonts(QStringLiteral(VEXARIN_ASSETS_DIR "/fonts"));
    for (const QString& f : fonts.entryList({QStringLiteral("*.ttf")}, QDir::Files, QDir::Name))
        QFontDatabase::addApplicationFont(fonts.filePath(f));
    Page page;
    page.setWindowTitle(QStringLiteral("reference"));
    page.resize(1440, 900);
    page.show();
    return QApplication::exec();
}
