/*
 * Turns a recording that has not finished into a JSON file and back, so that it can go on under
 * the same key after a failure or a restart. A RecordingGuard hooks into the recorder to write the
 * file once the key is taken, refreshes it on failure and removes it on success. recordAll() takes
 * the folder's lock, resumes a recorder from each file and runs it under such a guard. The attempt
 * and its progress are stored together, because the progress tells which rows the database already
 * has. Reading separates refused content, which is renamed aside, from files that cannot be opened
 * now, which stay.
 */
#include "pupil/logic/pending_attempts.h"

#include <QDate>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QSaveFile>
#include <QUuid>
#include <algorithm>
#include <cstdint>
#include <limits>

#include "shared/json_fields.h"
#include "shared/xbase/error.h"

namespace pupil {

namespace {

// files() matches both ends of a name, so a file that setAside() has renamed to end in ".refused"
// is not picked up again, and neither is the lock file in the same folder.
const QString kPrefix = QStringLiteral("attempt-");
const QString kSuffix = QStringLiteral(".json");
constexpr int kFormat = 1;

// Ids, the key and uncertainFrom are written as decimal strings, the small counts as JSON numbers;
// fromJson() reads the first group with big() and the second with integer(), so the two functions
// must change together. Optional values are left out when unset, and their absence is read back as
// none.
QJsonObject toJson(const QString& dbDir, const Attempt& a, const RecordingProgress& p) {
  QJsonArray lines;
  for (const AnswerLine& l : a.lines) {
    QJsonObject o{{"questNo", l.questNo},
                  {"correct", l.correct},
                  {"typed", QString::fromStdString(l.typed)},
                  {"seconds", l.seconds},
                  {"tries", l.tries}};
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

constexpr int64_t kMaxKey = 99999999999;  // the largest number of the 11-digit key fields
constexpr int kMaxLines = 10000;
constexpr int kMaxCount = 1000000;

using Kept = PendingAttempts::Kept;

// The kept attempt of o, or why it is refused.
QString fromJson(const QJsonObject& o, Kept& k) {
  // Field errors are not thrown: they gather in the Fields readers, and each nested reader is
  // adopted into its parent so that r.why() at the end reports them. An empty result means the
  // attempt is accepted.
  kjson::Fields r(o);
  if (o.value("format").toInt() != kFormat) return QStringLiteral("неизвестный формат");
  k.dbDir = o.value("dbDir").toString();
  if (k.dbDir.isEmpty() || !QDir::isAbsolutePath(k.dbDir))
    return QStringLiteral("каталог базы данных «%1» не абсолютный").arg(k.dbDir);
  kjson::Fields ra(r.object("attempt"), QStringLiteral("attempt."));
  Attempt& at = k.attempt;
  at.pupilId = ra.big("pupilId", 1, kMaxKey);
  at.temaId = ra.big("temaId", 1, kMaxKey);
  at.grade = ra.integer("grade", 1, 5);
  const QJsonArray date = ra.array("date");
  // The types are checked first because toInt() turns a value that is not a number into 0. QDate
  // then refuses days that do not exist, such as [2023, 2, 29].
  if (date.size() != 3 || !date[0].isDouble() || !date[1].isDouble() || !date[2].isDouble() ||
      !QDate(date[0].toInt(), date[1].toInt(), date[2].toInt()).isValid() ||
      date[0].toInt() < 1900 || date[0].toInt() > 2999) {
    return QStringLiteral("неверная дата");
  }
  at.date = {date[0].toInt(), date[1].toInt(), date[2].toInt()};
  at.nt = ra.integer("nt", 0, kMaxLines);
  at.nf = ra.integer("nf", 0, kMaxLines);
  at.kp = ra.integer("kp", 0, kMaxCount);
  at.regim = ra.integer("regim", 1, 3);
  const QJsonArray lines = ra.array("lines");
  // Compared only while the fields are good, so a range error keeps its own message. With nt = 7
  // and nf = 3 exactly 10 lines are needed; an attempt without lines is refused.
  if (ra.ok() && (lines.isEmpty() || lines.size() != at.nt + at.nf))
    return QStringLiteral("ответов не nt + nf");
  // The ok() test ends the loop after the first bad line, whose error ra has adopted.
  for (qsizetype i = 0; i < lines.size() && ra.ok(); ++i) {
    kjson::Fields rl(lines[i].toObject(), QStringLiteral("attempt.lines[%1].").arg(i));
    AnswerLine line;
    line.questNo = rl.integer("questNo", 1, kMaxCount);
    line.correct = rl.flag("correct");
    line.chosenNo = rl.optionalInteger("chosenNo", 1, 5);
    line.typed = rl.text("typed", std::numeric_limits<int>::max()).left(kMaxCount).toStdString();
    line.seconds = rl.integer("seconds", 0, 255);
    line.tries = rl.integer("tries", 0, kMaxCount);
    ra.adopt(rl);
    at.lines.push_back(std::move(line));
  }
  r.adopt(ra);
  kjson::Fields rp(r.object("progress"), QStringLiteral("progress."));
  // One row for the attempt itself and one for each answer line: with 10 lines, written may be 0
  // to 11.
  const int rows = 1 + static_cast<int>(at.lines.size());
  k.progress.written = rp.integer("written", 0, rows);
  if (rp.has("key")) k.progress.key = rp.big("key", 1, kMaxKey);
  if (rp.has("uncertainFrom")) {
    k.progress.uncertainFrom = static_cast<uint32_t>(rp.big("uncertainFrom", 0, UINT32_MAX));
  }
  r.adopt(rp);
  // The key is taken before the attempt row is written, so a key with written = 0 is a valid
  // state, while written rows without a key cannot be continued.
  if (r.ok() && k.progress.written > 0 && !k.progress.key)
    return QStringLiteral("записанные строки без ключа попытки");
  if (r.ok() && k.progress.uncertainFrom && !k.progress.key)
    return QStringLiteral("«uncertainFrom» без ключа попытки");
  return r.why();
}

void writeWhole(const QString& path, const QByteArray& bytes) {
  // QSaveFile writes to a temporary file and puts it in place only at commit(), so when an
  // existing file is rewritten, its old content survives a failure. A short write counts as a
  // failure too.
  QSaveFile f(path);
  if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit()) {
    throw xbase::Error(path.toStdString(),
                       "cannot write the file: " + f.errorString().toStdString());
  }
}

}  // namespace

QString PendingAttempts::keep(const QString& dbDir, const Attempt& attempt,
                              const RecordingProgress& progress, const QString& replacing) {
  // Rewriting under the same name keeps the file's place in the oldest-first order and keeps one
  // attempt from having two files.
  if (!replacing.isEmpty()) {
    writeWhole(replacing, QJsonDocument(toJson(dbDir, attempt, progress)).toJson());
    return replacing;
  }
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

// A folder that does not exist gives an empty list, so recordAll() then returns before lock()
// would create it.
QStringList PendingAttempts::files() const {
  QDir dir(folder_);
  QStringList names =
      dir.entryList({kPrefix + QLatin1Char('*') + kSuffix}, QDir::Files, QDir::Name);
  for (QString& n : names) n = dir.filePath(n);
  return names;
}

// Each file is handled on its own: a failure is counted and the loop goes on, so lastError holds
// only the latest message.
PendingAttempts::Outcome PendingAttempts::recordAll() {
  Outcome out;
  const QStringList kept = files();
  if (kept.isEmpty()) return out;
  // Zero means a single try without waiting. The list was made before the lock was taken, which is
  // why the loop checks again that each file exists.
  const std::unique_ptr<QLockFile> locked = lock(0);
  if (!locked) {
    // Another client of this user is recording them now.
    out.left = static_cast<int>(kept.size());
    return out;
  }
  for (const QString& path : kept) {
    if (!QFile::exists(path)) continue;  // recorded by a client that held the lock before us
    Kept k;
    QString why;
    std::string error;
    if (!read(path, k, why, error)) {
      // An empty why means that the file could not be opened, which says nothing about its
      // content, so it stays for another try.
      if (why.isEmpty()) {
        ++out.left;
        out.lastError = error;
      } else {
        setAside(path, why, out);
      }
      continue;
    }
    AttemptRecorder recorder;
    recorder.resume(k.attempt, k.progress);
    // Given the path, the guard rewrites this file instead of adding a second one. Declared after
    // the recorder, it is destroyed first, while the recorder it unhooks from still exists.
    RecordingGuard guard(*this, recorder, k.dbDir, path);
    try {
      recorder.open(k.dbDir.toStdString());
      guard.write();
    } catch (const RefusedClaim& e) {
      // A refused claim takes the file out of the queue, while the other errors below leave it for
      // the next run.
      setAside(path, QString::fromStdString(e.what()), out);
      continue;
    } catch (const xbase::Error& e) {
      out.lastError = e.what();
      ++out.left;
      continue;
    }
    ++out.recorded;
  }
  return out;
}

// When this returns false, k may be partly filled and must not be used. A missing file has size 0,
// passes the size check and fails at open(), so it gives an error and not a refusal.
bool PendingAttempts::read(const QString& path, Kept& k, QString& why, std::string& error) const {
  QFile f(path);
  k.path = path;
  if (f.size() > kMaxFileBytes) {
    why = QStringLiteral("файл больше %1 байт").arg(kMaxFileBytes);
    return false;
  }
  if (!f.open(QIODevice::ReadOnly)) {
    error = path.toStdString() + ": " + f.errorString().toStdString();
    return false;
  }
  QJsonParseError parse{};
  // The read is capped as well, in case the file grows after the size check. Text that does not
  // parse gives a null document, which isObject() refuses just like a top-level array.
  const QJsonDocument doc = QJsonDocument::fromJson(f.read(kMaxFileBytes), &parse);
  why = doc.isObject() ? fromJson(doc.object(), k) : QStringLiteral("не сохранённая попытка");
  return why.isEmpty();
}

std::unique_ptr<QLockFile> PendingAttempts::lock(int waitMs) const {
  QDir().mkpath(folder_);  // a folder that cannot be made leaves a lock that cannot be had
  auto lock = std::make_unique<QLockFile>(QDir(folder_).filePath(QStringLiteral("recording.lock")));
  if (!lock->tryLock(waitMs)) return nullptr;
  return lock;
}

std::optional<Kept> PendingAttempts::keptOf(const QString& dbDir, const Attempt& a) const {
  // The correct flag is not compared, and neither are grade, nt, nf and date below, since the same
  // answers may have been graded or dated differently.
  const auto sameAnswers = [](const AnswerLine& x, const AnswerLine& y) {
    return x.questNo == y.questNo && x.chosenNo == y.chosenNo && x.typed == y.typed &&
           x.seconds == y.seconds && x.tries == y.tries;
  };
  for (const QString& path : files()) {
    Kept k;
    QString why;
    std::string error;
    if (!read(path, k, why, error)) continue;
    const Attempt& b = k.attempt;
    // std::equal with both ends given also compares the lengths, so 9 kept lines never match the
    // first 9 of 10.
    if (k.dbDir == dbDir && b.pupilId == a.pupilId && b.temaId == a.temaId && b.regim == a.regim &&
        b.kp == a.kp &&
        std::equal(b.lines.begin(), b.lines.end(), a.lines.begin(), a.lines.end(), sameAnswers)) {
      return k;
    }
  }
  return std::nullopt;
}

void PendingAttempts::setAside(const QString& path, const QString& why, Outcome& out) {
  // An earlier refused file is not overwritten: for "a.json" the names tried are "a.json.refused",
  // "a.json.2.refused", "a.json.3.refused" and so on.
  QString to = path + kSetAsideSuffix;
  for (int n = 2; QFile::exists(to); ++n)
    to = path + QStringLiteral(".%1").arg(n) + kSetAsideSuffix;
  const bool renamed = QFile::rename(path, to);
  qWarning().noquote() << QStringLiteral("Сохранённая попытка %1 не записана в базу данных: %2; %3")
                              .arg(path, why,
                                   renamed ? QStringLiteral("файл переименован в ") + to
                                           : QStringLiteral("файл не удаётся переименовать"));
  // Counted even when the rename failed; the file then keeps its name and is read again by the
  // next recordAll().
  ++out.setAside;
  out.lastError = (path + QStringLiteral(": ") + why).toStdString();
}

RecordingGuard::RecordingGuard(PendingAttempts& pending, AttemptRecorder& recorder, QString dbDir,
                               QString file)
    : pending_(pending), recorder_(recorder), dbDir_(std::move(dbDir)), file_(std::move(file)) {
  // The hook captures this, so the guard must stay at its address while it is set. Passing file_
  // makes a new file when it is empty and rewrites the known one otherwise; if keep() throws,
  // file_ is unchanged.
  recorder_.keyTaken = [this](const RecordingProgress& progress) {
    try {
      file_ = pending_.keep(dbDir_, recorder_.attempt(), progress, file_);
    } catch (const xbase::Error& e) {
      // Recording matters more than the file: without it only a kill before the last line
      // leaves the attempt without some of its lines.
      qWarning().noquote() << QStringLiteral("Попытка записывается без сохранённой копии: %1")
                                  .arg(QString::fromStdString(e.what()));
    }
  };
}

// The recorder outlives the guard, and a hook left behind would call into a destroyed object. When
// PassRecording replaces its guard, emplace() destroys the old one first, so this does not clear
// the new hook.
RecordingGuard::~RecordingGuard() { recorder_.keyTaken = nullptr; }

int64_t RecordingGuard::write() {
  int64_t key = 0;
  try {
    key = recorder_.write();
  } catch (const RefusedClaim&) {
    throw;  // the file is refused as it stands: nothing of it is rewritten
  } catch (const xbase::Error&) {
    // Keep what got written this time, so the next try neither repeats nor loses a row.
    if (!file_.isEmpty()) {
      // A failure to update the file is only logged, so that it does not hide the recorder's own
      // error.
      try {
        keep();
      } catch (const xbase::Error& e) {
        qWarning().noquote() << QString::fromStdString(e.what());
      }
    }
    // The inner handler has ended by here, so this rethrows the recorder's exception and not the
    // one from keep().
    throw;
  }
  if (!file_.isEmpty() && QFile::exists(file_) && !QFile::remove(file_)) {
    // Recorded, but the file stays: mark it done, so a later run writes nothing again.
    qWarning().noquote()
        << QStringLiteral("%1: попытка записана, но файл не удаётся удалить").arg(file_);
    try {
      keep();
    } catch (const xbase::Error& e) {
      qWarning().noquote() << QString::fromStdString(e.what());
    }
  }
  // Empty again means that there is no kept file, so file() names none after a success.
  file_.clear();
  return key;
}

QString RecordingGuard::keep() {
  // Attempt and progress come from the same recorder, so they match even after it was resumed from
  // another copy. Storing the path makes the next call rewrite this file.
  file_ = pending_.keep(dbDir_, recorder_.attempt(), recorder_.progress(), file_);
  return file_;
}

}  // namespace pupil
