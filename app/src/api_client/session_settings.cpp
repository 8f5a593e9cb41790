#include "api_client/session_settings.h"

#include <optional>

#ifndef VARDELO_SERVER_LIST_HOST
#define VARDELO_SERVER_LIST_HOST "https://downloads.halvane.example"
#endif

namespace vardelo {

namespace {

std::optional<QString>& hostOverride() {
    static std::optional<QString> host;
    return host;
}

std::optional<WebRequestProgram>& programOverride() {
    static std::optional<WebRequestProgram> program;
    return program;
}

}  // namespace

QString SessionSettings::publishedServerListHost() { return QStringLiteral(VARDELO_SERVER_LIST_HOST); }

QString SessionSettings::serverListHost() { return hostOverride().value_or(publishedServerListHost()); }

void SessionSettings::setServerListHost(const QString& baseUrl) {
    if (baseUrl.isEmpty())
        hostOverride().reset();
    else
        hostOverride() = baseUrl;
}

WebRequestProgram SessionSettings::defaultWebRequestProgram() {
    // None: an interpreter given the address inside its command text would run whatever
    // the address holds, so only a program that takes the address as plain data belongs here.
    return WebRequestProgram{};
}

WebRequestProgram SessionSettings::webRequestProgram() {
    return programOverride().value_or(defaultWebRequestProgram());
}

void SessionSettings::setWebRequestProgram(const WebRequestProgram& program) { programOverride() = program; }

void SessionSettings::resetWebRequestProgram() { programOverride().reset(); }

}  // namespace vardelo
