#pragma once

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QString>

// JSON text that a page sent. Qt 5.15's parser never frees an array or object that a later
// duplicate key replaces, so a page could grow the client's memory without end with texts
// like {"a":[1],"a":0}. Every page text goes through here instead of QJsonDocument::fromJson.
namespace PageJson {

// True when some object of the text names a key twice, keys compared as the parser would
// (after their escapes). Only meaningful for well-formed text; the parser judges the rest.
bool hasDuplicateKey(const QByteArray &utf8);

// The document, or a null one with *error saying why: the parser's error text, or
// "duplicate key" for a text that repeats a key in an object.
QJsonDocument parse(const QByteArray &utf8, QString *error = nullptr);

} // namespace PageJson

// The members that the page and the service send are read leniently, by their JSON type:
// a whole number that fits an int; anything else (strings, fractions, absence) is 0.
int jsonWholeNumber(const QJsonValue &value);
// A string; anything else is empty.
QString jsonText(const QJsonValue &value);
