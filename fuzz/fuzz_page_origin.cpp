// The origin check of the page bridge's server: an Origin header names one of the service's
// origins and nothing more, or it is refused.
#include "core/ServiceOrigins.h"

#include <QByteArray>
#include <QUrl>

#include <cstdint>
#include <cstdlib>

namespace {
void check(bool condition)
{
    if (!condition)
        std::abort();
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // No preference record: the main page is the service's base URL.
    qputenv("TARVIK_SERVICE_URL", "https://tarvik.example.com/");
    check(ServiceOrigins::containsOriginHeader(QStringLiteral("https://tarvik.example.com")));
    check(ServiceOrigins::containsOriginHeader(QStringLiteral("https://tarvik.example.com:443")));
    check(!ServiceOrigins::containsOriginHeader(QStringLiteral("http://tarvik.example.com")));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString origin = QString::fromUtf8(reinterpret_cast<const char *>(data), int(size));
    if (!ServiceOrigins::containsOriginHeader(origin))
        return 0;
    // Accepted: the service's scheme, host and port, and nothing else (no user, password,
    // path, query or fragment), however the text spells them.
    const QUrl url(origin);
    check(url.scheme().toLower() == QLatin1String("https"));
    check(url.host().toLower() == QLatin1String("tarvik.example.com"));
    check(url.port(443) == 443);
    check(url.userName().isEmpty() && url.password().isEmpty() && url.path().isEmpty() && !url.hasQuery()
          && !url.hasFragment());
    return 0;
}
