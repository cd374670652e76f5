/*
 * Each reader takes one key from the object, checks it, and on a mismatch calls fail() and returns
 * a fallback, so reading can continue. The readers share one piece of state, why_: it is empty
 * while all is well and keeps the first message only. A nested object gets a Fields of its own,
 * whose failure is passed up through adopt().
 */
#include "shared/json_fields.h"

#include <algorithm>
#include <cmath>

namespace kjson {

Fields::Fields(QJsonObject o, QString context) : o_(std::move(o)), context_(std::move(context)) {}

int Fields::integer(const char* key, int lo, int hi) {
  const QJsonValue v = o_.value(QLatin1String(key));
  const double d = v.toDouble(std::nan(""));
  // The range is tested before the cast below, so only values that fit an int reach it: with
  // limits 0 and 255, 7.0 gives 7, while 7.5 and 256 fail and give 0.
  if (!v.isDouble() || d != std::floor(d) || d < lo || d > hi) {
    fail(QLatin1String(key));
    return lo;
  }
  return static_cast<int>(d);
}

std::optional<int> Fields::optionalInteger(const char* key, int lo, int hi) {
  if (!has(key)) return std::nullopt;
  return integer(key, lo, hi);
}

int64_t Fields::big(const char* key, int64_t lo, int64_t hi) {
  const QJsonValue v = o_.value(QLatin1String(key));
  const QString s = v.toString();
  bool good = false;
  const qlonglong n = s.toLongLong(&good);
  // toLongLong() also takes a sign and surrounding blanks; this test refuses them, so "+5" fails.
  const bool digits = !s.isEmpty() && std::all_of(s.begin(), s.end(), [](QChar c) {
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
  });
  if (!v.isString() || !good || !digits || n < lo || n > hi) {
    fail(QLatin1String(key));
    return lo;
  }
  return n;
}

QString Fields::text(const char* key, int maxLength, bool mayBeEmpty) {
  const QJsonValue v = o_.value(QLatin1String(key));
  const QString s = v.toString();
  if (!v.isString() || s.size() > maxLength || (!mayBeEmpty && s.isEmpty())) {
    fail(QLatin1String(key));
    return {};
  }
  return s;
}

bool Fields::flag(const char* key) {
  const QJsonValue v = o_.value(QLatin1String(key));
  if (!v.isBool()) fail(QLatin1String(key));
  return v.toBool();
}

QJsonArray Fields::array(const char* key) {
  const QJsonValue v = o_.value(QLatin1String(key));
  if (!v.isArray()) fail(QLatin1String(key));
  return v.toArray();
}

QJsonObject Fields::object(const char* key) {
  const QJsonValue v = o_.value(QLatin1String(key));
  if (!v.isObject()) fail(QLatin1String(key));
  return v.toObject();
}

void Fields::fail(const QString& what) {
  if (ok()) why_ = QStringLiteral("поле «%1» отсутствует или неверно").arg(context_ + what);
}

// The inner message already carries its own context, so it is copied unchanged.
void Fields::adopt(const Fields& inner) {
  if (ok()) why_ = inner.why_;
}

}  // namespace kjson
