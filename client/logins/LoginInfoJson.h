#pragma once

#include "LoginInfo.h"

#include <QList>
#include <QString>

namespace LoginInfoJson {

// The list the login page receives: a compact JSON array, one object per login in list
// order, members in sorted order: [{"password":"…","telephone":"…"}]. An empty list
// gives "[]"; the caller sends nothing then.
QString toCompactArray(const QList<LoginInfo> &logins);

} // namespace LoginInfoJson
