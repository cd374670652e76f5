/*
 * Turns an attempt and its recording progress into a JSON file, and later reads the file back to
 * finish the recording. keep() goes through toJson() and writeWhole(); recordAll() lists the
 * files, takes a lock, parses them with fromJson() and hands attempt and progress to an
 * AttemptRecorder, which continues from there. toJson() and fromJson() must agree on key names and
 * on which numbers are text.
 */
#include "pupil/logic/pending_attempts.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QSaveFile>
#include <QUuid>

#include "shared/xbase/error.h"

namespace pupil {

namespace {

const QString kPrefix = QStringLiteral("attempt-");
const QString kSuffix = QStringLiteral(".json");
// fromJson() refuses any other number, and a file without one reads as 0, so a layout saved under
// a new number is not misread as this one.
constexpr int kFormat = 1;

QJsonObject toJson(const QString& dbDir, const Attempt& a, const RecordingProgress& p) {
  QJsonArray lines;
  for (const AnswerLine& l : a.lines) {
    QJsonObject o{{"questNo", l.questNo},
                  {"correct", l.correct},
                  {"typed", QString::fromStdString(l.typed)},
                  {"seconds", l.seconds},
                  {"tries", l.tries}};
    // An unset choice is left out rather than written as 0, so that fromJson() can tell by the
    // key's presence whether to set chosenNo.
    if (l.chosenNo) o.insert("chosenNo", *l.chosenNo);
    lines.append(o);
  }
  QJsonObject attempt{{"pupilId", QString::number(a.pupilId)},
                      {"temaId", QString::number(a.temaId)},
                      {"grade", a.grade},
                      {"date", QJsonArray{a.date.year, a.date.month, a.date.day}},
                      {"nt", a.nt},
                      {"nf", a.nf},
                      {"kp", a.kp},
                      {"regim", a.regim},
                      {"lines", lines}};
  QJsonObject progress{{"written", p.written}};
  if (p.key) progress.insert("key", QString::number(*p.key));
  if (p.uncertainFrom) progress.insert("uncertainFrom", QString::number(*p.uncertainFrom));
  return {{"format", kFormat}, {"dbDir", dbDir}, {"attempt", attempt}, {"progress", progress}};
}

// Large keys travel as decimal text: a JSON number is a double.
int64_t bigNumber(const QJsonValue& v, bool& ok) {
  // ok is only ever lowered, so one flag gathers the failures of several calls. As a double,
  // 9007199254740993 would come back as 9007199254740992. A value stored as a JSON number is
  // refused too, since toString() gives an empty string for it.
  bool good = false;
  const qlonglong n = v.toString().toLongLong(&good);
  ok = ok && good;
  return n;
}

struct Kept {
  QString dbDir;
  Attempt attempt;
  RecordingProgress progress;
};

// Fills k as it goes, so after false k may be half filled and must be dropped. Missing plain
// numbers quietly become 0; what is checked is the format, the three-part date, the numbers kept
// as text and a non-empty dbDir.
bool fromJson(const QJsonObject& o, Kept& k) {
  if (o.value("format").toInt() != kFormat) return false;
  bool ok = true;
  k.dbDir = o.value("dbDir").toString();
  const QJsonObject a = o.value("attempt").toObject();
  k.attempt.pupilId = bigNumber(a.value("pupilId"), ok);
  k.attempt.temaId = bigNumber(a.value("temaId"), ok);
  k.attempt.grade = a.value("grade").toInt();
  const QJsonArray date = a.value("date").toArray();
  if (date.size() != 3) return false;
  k.attempt.date = {date[0].toInt(), date[1].toInt(), date[2].toInt()};
  k.attempt.nt = a.value("nt").toInt();
  k.attempt.nf = a.value("nf").toInt();
  k.attempt.kp = a.value("kp").toInt();
  k.attempt.regim = a.value("regim").toInt();
  for (const QJsonValue& v : a.value("lines").toArray()) {
    const QJsonObject l = v.toObject();
    AnswerLine line;
    line.questNo = l.value("questNo").toInt();
    line.correct = l.value("correct").toBool();
    if (l.contains("chosenNo")) line.chosenNo = l.value("chosenNo").toInt();
    line.typed = l.value("typed").toString().toStdString();
    line.seconds = l.value("seconds").toInt();
    line.tries = l.value("tries").toInt();
    k.attempt.lines.push_back(std::move(line));
  }
  const QJsonObject p = o.value("progress").toObject();
  k.progress.written = p.value("written").toInt();
  if (p.contains("key")) k.progress.key = bigNumber(p.value("key"), ok);
  if (p.contains("uncertainFrom")) {
    k.progress.uncertainFrom = static_cast<uint32_t>(bigNumber(p.value("uncertainFrom"), ok));
  }
  return ok && !k.dbDir.isEmpty();
}

void writeWhole(const QString& path, const QByteArray& bytes) {
  // QSaveFile writes to a temporary file and puts it in place at commit(), so a failure at any of
  // these steps leaves an earlier file at path as it was. That matters when recordAll() rewrites
  // the progress of a kept attempt.
  QSaveFile f(path);
  if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit()) {
    throw xbase::Error(path.toStdString(),
                       "cannot write the file: " + f.errorString().toStdString());
  }
}

}  // namespace

QString PendingAttempts::keep(const QString& dbDir, const Attempt& attempt,
                              const RecordingProgress& progress) {
  if (!QDir().mkpath(folder_)) {
    throw xbase::Error(folder_.toStdString(), "cannot create the folder");
  }
  // The time first, so that the names sort oldest first; the id keeps two names apart.
  const QString name =
      kPrefix + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmsszzz")) +
      QLatin1Char('-') + QUuid::createUuid().toString(QUuid::Id128) + kSuffix;
  const QString path = QDir(folder_).filePath(name);
  writeWhole(path, QJsonDocument(toJson(dbDir, attempt, progress)).toJson());
  return path;
}

QStringList PendingAttempts::files() const {
  QDir dir(folder_);
  // The pattern leaves out recording.lock, which lies in the same folder. Sorting by name is
  // sorting by time because of the fixed-width UTC stamp that keep() puts after the prefix.
  QStringList names =
      dir.entryList({kPrefix + QLatin1Char('*') + kSuffix}, QDir::Files, QDir::Name);
  for (QString& n : names) n = dir.filePath(n);
  return names;
}

PendingAttempts::Outcome PendingAttempts::recordAll() {
  Outcome out;
  const QStringList kept = files();
  // Returning here avoids asking for a lock in a folder that keep() may not have made yet.
  if (kept.isEmpty()) return out;
  QLockFile lock(QDir(folder_).filePath(QStringLiteral("recording.lock")));
  if (!lock.tryLock(0)) {
    // Another client of this user is recording them now.
    out.left = static_cast<int>(kept.size());
    return out;
  }
  for (const QString& path : kept) {
    QFile f(path);
    if (!f.exists()) continue;  // recorded by a client that held the lock before us
    Kept k;
    QJsonParseError parse{};
    QJsonDocument doc;
    if (f.open(QIODevice::ReadOnly)) doc = QJsonDocument::fromJson(f.readAll(), &parse);
    f.close();
    // A file that could not be opened leaves doc null, so it ends up here together with malformed
    // JSON.
    if (!doc.isObject() || !fromJson(doc.object(), k)) {
      ++out.left;
      out.lastError = path.toStdString() + ": not a kept attempt";
      continue;
    }
    AttemptRecorder recorder;
    recorder.resume(k.attempt, k.progress);
    // The try is inside the loop so that one database that cannot be opened does not stop the
    // later files from being tried.
    try {
      recorder.open(k.dbDir.toStdString());
      recorder.write();
    } catch (const xbase::Error& e) {
      out.lastError = e.what();
      ++out.left;
      // Keep what got written this time, so the next try neither repeats nor loses a row.
      if (recorder.rowsWritten() > k.progress.written ||
          recorder.progress().key != k.progress.key) {
        try {
          writeWhole(path, QJsonDocument(toJson(k.dbDir, k.attempt, recorder.progress())).toJson());
        } catch (const xbase::Error& e2) {
          out.lastError = e2.what();
        }
      }
      continue;
    }
    if (!QFile::remove(path)) {
      // Recorded, but the file stays: mark it done, so a later run writes nothing again.
      out.lastError = path.toStdString() + ": recorded, but the file cannot be removed";
      try {
        writeWhole(path, QJsonDocument(toJson(k.dbDir, k.attempt, recorder.progress())).toJson());
      } catch (const xbase::Error& e) {
        out.lastError = e.what();
      }
    }
    ++out.recorded;
  }
  return out;
}

}  // namespace pupil
