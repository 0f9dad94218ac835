#pragma once

#include <QString>

// One saved login as the store hands it out; the password is in clear.
struct LoginInfo
{
    QString name;
    QString password;
};
