#include "StoredPassword.h"

#include "os/DataProtection.h"

#include <QByteArray>
#include <QTextCodec>

#include <algorithm>

namespace {

// Invalid UTF-8 counts as unreadable rather than turning into replacement characters.
bool decodeUtf8(const QByteArray &bytes, QString *text)
{
    QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
    const QString decoded = QTextCodec::codecForMib(106)->toUnicode(bytes.constData(), bytes.size(), &state);
    if (decoded.isEmpty() || state.invalidChars != 0 || state.remainingChars != 0)
        return false;
    *text = decoded;
    return true;
}

void reorderLegacyBody(QByteArray &text)
{
    const int firstPad = text.indexOf('=');
    int body = 0;
    if (firstPad > StoredPassword::LegacyMinimumLength)
        body = firstPad;
    else if (firstPad < 0 && text.size() > StoredPassword::LegacyMinimumLength)
        body = text.size();
    if (body > 1)
        std::reverse(text.begin() + 1, text.begin() + body);
}

} // namespace

bool StoredPassword::protectPassword(const QString &clear, QString *stored)
{
    stored->clear();
    if (clear.isEmpty())
        return false;
    *stored = DataProtection::protect(clear.toUtf8());
    return !stored->isEmpty();
}

bool StoredPassword::unprotectPassword(const QString &stored, QString *clear)
{
    clear->clear();
    if (stored.isEmpty())
        return false;
    if (!DataProtection::isProtected(stored))
        return decodeLegacyPassword(stored, clear);
    QByteArray bytes;
    return DataProtection::unprotect(stored, &bytes) && decodeUtf8(bytes, clear);
}

bool StoredPassword::decodeLegacyPassword(const QString &stored, QString *clear)
{
    clear->clear();
    QByteArray bytes = stored.toUtf8();
    // The masked padding holds no "=", so a long text is reordered as a whole here and the
    // padding lands after the first character; the lenient decoding below skips it.
    reorderLegacyBody(bytes);
    for (char &byte : bytes)
        byte ^= LegacyMask;
    // Without AbortOnBase64DecodingErrors every character outside the alphabet is skipped.
    return decodeUtf8(QByteArray::fromBase64(bytes, QByteArray::Base64Encoding), clear);
}
