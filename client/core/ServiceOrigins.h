#pragma once

#include <QString>

class QUrl;

// The service's origins: the configured service address, and the main page in force while it
// is an accepted one. The page bridge, the page's permissions and its links trust these and
// nothing else.
namespace ServiceOrigins {

// What a version manifest may make the main page, and what a stored main page must still be
// at start: an address of the service's own origin (scheme, host and port of the service
// address), or https on the service's own host.
bool isAcceptedMainPage(const QUrl &url);

// True when url's origin (scheme, host, port) is one of the service's origins.
bool contains(const QUrl &url);

// True when an Origin header ("scheme://host[:port]" and nothing more) names one of the
// service's origins; an empty, opaque or malformed origin never does.
bool containsOriginHeader(const QString &origin);

} // namespace ServiceOrigins
