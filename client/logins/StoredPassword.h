#pragma once

#include <QString>

// The two forms of a password in the store's password column.
//
// Protected form: written by every save; the UTF-8 bytes protected with the per-user key
// (DataProtection), marked so it is told apart without decoding.
//
// Legacy form: written by earlier versions, read only. Base64 of the UTF-8 bytes, then
// reordered (see below), then each byte XORed with LegacyMask. Reordering: the body is the
// text before the first "=" when that "=" stands at an index above LegacyMinimumLength, or
// the whole text when it holds no "=" and is longer than LegacyMinimumLength; otherwise
// nothing moves. In the body the first character stays, the rest is reversed.
//
// Each function fails on empty input or an unreadable value and leaves the output empty.
class StoredPassword
{
public:
    // Constants of the legacy form. They have to match what the earlier versions wrote.
    static constexpr char LegacyMask = 0x1f;
    static constexpr int LegacyMinimumLength = 8;

    static bool protectPassword(const QString &clear, QString *stored);
    static bool unprotectPassword(const QString &stored, QString *clear);
    static bool decodeLegacyPassword(const QString &stored, QString *clear);
};
