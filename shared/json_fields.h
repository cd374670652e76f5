// The fields of a JSON object in a file the programs keep (a progress file, a kept attempt),
// read as outside input: each is checked to be of its type and in its range, and the first one
// that is not gives why(). A field that fails reads as the lowest value of its range (or empty),
// so the caller can go on reading and refuse the whole object at the end.
#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <cstdint>
#include <optional>

namespace kjson {

class Fields {
 public:
  // context names the object in messages ("positions[3].").
  explicit Fields(QJsonObject o, QString context = {});

  // A whole JSON number from lo to hi.
  int integer(const char* key, int lo, int hi);
  std::optional<int> optionalInteger(const char* key, int lo, int hi);
  // A number too large for a JSON double: decimal digits as text, from lo (at least 0) to hi.
  int64_t big(const char* key, int64_t lo, int64_t hi);
  // Text of at most maxLength characters.
  QString text(const char* key, int maxLength, bool mayBeEmpty = true);
  bool flag(const char* key);
  QJsonArray array(const char* key);
  QJsonObject object(const char* key);
  bool has(const char* key) const { return o_.contains(QLatin1String(key)); }

  // Notes that what (a field, or the object as a whole) is wrong, unless something was before.
  void fail(const QString& what);
  // Takes the failure of an inner object's fields, unless this one failed before.
  void adopt(const Fields& inner);
  bool ok() const { return why_.isEmpty(); }
  const QString& why() const { return why_; }

 private:
  QJsonObject o_;
  QString context_;
  QString why_;
};

}  // namespace kjson
