/*
 * Creates the secrets for one coach process and passes them on through environment variables.
 * generate() draws the control and webhook tokens separately, so knowing one reveals nothing of
 * the other, and applyToEnvironment() writes them into a copy, leaving the caller's environment
 * unchanged.
 */
#include "core/services/coach/coach_launch_auth.h"

#include <QRandomGenerator>

CoachLaunchAuth::CoachLaunchAuth(QString controlToken, QString webhookToken, std::optional<QString> gsiAuthToken)
    : m_controlToken(std::move(controlToken)), m_webhookToken(std::move(webhookToken)),
      m_gsiAuthToken(std::move(gsiAuthToken)) {}

CoachLaunchAuth CoachLaunchAuth::generate(const std::optional<QString>& gsiAuthToken) {
    std::optional<QString> gsi;
    // An empty token becomes nullopt here, so applyToEnvironment() removes the variable instead of
    // exporting an empty one.
    if (gsiAuthToken && !gsiAuthToken->isEmpty()) gsi = gsiAuthToken;
    return CoachLaunchAuth(generateLaunchToken(), generateLaunchToken(), gsi);
}

QString CoachLaunchAuth::generateLaunchToken() {
    QByteArray bytes(32, Qt::Uninitialized);
    auto* rng = QRandomGenerator::system();
    // The buffer starts uninitialized, so every byte must be set; bounded(256) excludes 256 and
    // yields 0 to 255.
    for (auto& b : bytes) b = static_cast<char>(rng->bounded(256));
    return QString::fromLatin1(
        bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QProcessEnvironment CoachLaunchAuth::applyToEnvironment(const QProcessEnvironment& env) const {
    QProcessEnvironment out = env;
    out.insert(QStringLiteral("VEXARIN_COACH_CONTROL_TOKEN"), m_controlToken);
    out.insert(QStringLiteral("VEXARIN_APP_WEBHOOK_TOKEN"), m_webhookToken);
    if (m_gsiAuthToken) out.insert(QStringLiteral("VEXARIN_GSI_AUTH_TOKEN"), *m_gsiAuthToken);
    else out.remove(QStringLiteral("VEXARIN_GSI_AUTH_TOKEN"));
    return out;
}

QString CoachLaunchAuth::toString() const {
    return QStringLiteral("CoachLaunchAuth(control: <redacted>, webhook: <redacted>, gsi: %1)")
        .arg(m_gsiAuthToken ? QStringLiteral("<redacted>") : QStringLiteral("none"));
}
