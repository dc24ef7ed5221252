// Every stepper press, mute and reword of the built-in call-outs tab is a notification of the
// provider, after which the tab updates what moved. This measures one such update (the provider's
// notification, the changed rows, counts and save bar made again, the layout settled) for a 300-rule catalog
// served to the real provider by a loopback stand-in for the rules backend. Aim: one frame (16 ms).
#include "core/network/backend_config.h"
#include "core/services/coach/coach_ports.h"
#include "core/json/json_read.h"
#include "presentation/providers/coach_callouts_provider.h"
#include "presentation/widgets/callouts/builtin/builtin_callouts_tab.h"
#include "ui/theme/app_theme.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLayout>
#include <QMap>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {
Json generatedDocument() {
    const char* roles[] = {"Carry", "Mid", "Offlane", "Soft Support", "Hard Support", "All Roles"};
    Json rules = Json::array();
    for (int i = 0; i < 300; ++i) {
        Json trigger = Json::object();
        const int kind = i % 3;
        trigger["type"] = kind == 0 ? "time" : (kind == 1 ? "condition" : "event");
        if (kind == 0) {
            trigger["at_time_seconds"] = 30 + (i * 37) % 3000;
            if (i % 7 == 0) trigger["repeat_interval_seconds"] = 120;
            if (i % 11 == 0) trigger["fire_times"] = Json::array({60, 600, 1200, 1800});
        } else if (kind == 1) {
            trigger["fact"] = "hero.health_percent";
            trigger["op"] = "lt";
            trigger["value"] = 30;
            trigger["duration_seconds"] = 2;
            trigger["rearm_seconds"] = 60;
        }
        rules.push_back(Json{{"id", "rule_" + std::to_string(i)},
                             {"role", roles[i % 6]},
                             {"text", "Built-in call-out number " + std::to_string(i)},
                             {"trigger", trigger},
                             {"user_editable", Json{{"time", true}, {"enabled", true}, {"threshold", true}, {"duration", true}, {"text", true}}}});
    }
    Json overrides = Json::object();
    for (int i = 0; i < 30; ++i) overrides["rule_" + std::to_string(i * 9)] = Json{{"enabled", false}};
    return Json{{"catalog", Json{{"rules", rules}}}, {"user_rules", Json{{"builtin_overrides", overrides}}}};
}

// Serves the document to every request.
class DocumentServer : public QTcpServer {
public:
    explicit DocumentServer(QByteArray body) : m_body(std::move(body)) {
        listen(QHostAddress::LocalHost, 0);
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = nextPendingConnection()) {
                connect(s, &QTcpSocket::readyRead, s, [this, s] {
                    m_buffer[s] += s->readAll();
                    if (!m_buffer[s].contains("\r\n\r\n")) return;
                    s->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: " +
                             QByteArray::number(m_body.size()) + "\r\n\r\n" + m_body);
                    s->disconnectFromHost();
                });
                connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(serverPort()); }

private:
    QByteArray m_body;
    QMap<QTcpSocket*, QByteArray> m_buffer;
};
} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    installAppTheme(app);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 40;

    DocumentServer server(QByteArray::fromStdString(generatedDocument().dump()));
    BackendEndpoints endpoints = BackendEndpoints::current();
    endpoints.primaryApiHost = server.url();
    BackendEndpoints::install(endpoints);
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    CoachPorts::coachHttp = probe.serverPort();   // no coach: nothing answers there
    probe.close();
    QTemporaryDir dir;
    CoachCalloutsProvider provider(std::make_shared<CoachCalloutsRemoteDatasourceImpl>(dir.filePath(QStringLiteral("catalog.json"))));
    provider.updateAuth(QStringLiteral("bench-key"));
    auto load = provider.loadRules();
    QElapsedTimer wait;
    wait.start();
    while ((provider.isLoading() || !provider.state()) && wait.elapsed() < 10000) QApplication::processEvents(QEventLoop::AllEvents, 10);
    if (!provider.state()) {
        std::fprintf(stderr, "the rules did not load\n");
        return 2;
    }

    QWidget window;
    window.resize(1440, 900);
    auto* col = new QVBoxLayout(&window);
    auto* tab = new BuiltinCalloutsTab(&provider, &window);
    col->addWidget(tab);
    window.show();
    QApplication::processEvents();

    std::vector<double> ms;
    const QStringList kinds{QStringLiteral("timed"), QStringLiteral("smart"), QStringLiteral("events")};
    for (int i = 0; i < rounds; ++i) {
        tab->selectKind(kinds[i % 3]);
        QApplication::processEvents();
        QElapsedTimer t;
        t.start();
        BuiltinOverride o;
        o.enabled = i % 2 ? std::optional<bool>() : std::optional<bool>(false);
        provider.stageOverride(QStringLiteral("rule_%1").arg((i * 3) % 300), o);   // notifies: one update
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        window.layout()->activate();
        ms.push_back(t.nsecsElapsed() / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    const double median = ms[ms.size() / 2];
    std::printf("[bench] built-in tab, 300 rules (%lld rows listed at the end): one update median %.2f ms, p90 %.2f ms, max %.2f ms (aim < 16)\n",
                static_cast<long long>(tab->rows().size()), median, ms[size_t(ms.size() * 0.9)], ms.back());
    return median < 16.0 ? 0 : 1;
}
