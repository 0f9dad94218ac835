#pragma once

#include <QString>

// The origin (scheme, host, effective port) of the main page in force: "defaultMainPage" of the
// preference record, or the service's base URL while there is no record.
// True only when origin names exactly that origin; an empty or malformed origin never does.
bool isMainPageOrigin(const QString &origin);
