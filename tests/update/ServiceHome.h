#pragma once

// What both update fixtures share: a private home for the client's settings, data and cache
// (the private installer folder lives in the cache: tests side by side must not share it), the
// demo service as the client's service, and the count of its manifest requests.
#include "DemoService.h"

#include <QTemporaryDir>

namespace ServiceHome {

// Points the settings, data and cache folders into home and the client at a started service.
inline bool start(const QTemporaryDir &home, DemoService &service)
{
    if (!home.isValid())
        return false;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral("config"))));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath(QStringLiteral("data"))));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(home.filePath(QStringLiteral("cache"))));
    if (!service.start())
        return false;
    qputenv("TARVIK_SERVICE_URL", service.baseUrl().toEncoded());
    return true;
}

inline QString storePath(const QTemporaryDir &home)
{
    return home.filePath(QStringLiteral("config/BREVANTA/Tarvik.conf"));
}

inline int lastEventId(DemoService &service)
{
    const QList<PageEvent> events = service.events();
    return events.isEmpty() ? 0 : events.last().id;
}

// Manifest requests that reached the service after event since.
inline int manifestRequestsSince(DemoService &service, int since)
{
    int count = 0;
    for (const PageEvent &event : service.events(since))
        if (event.name == QLatin1String("manifest:request"))
            ++count;
    return count;
}

} // namespace ServiceHome
