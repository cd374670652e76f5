/*
 * Turns a RunProgress into JSON and back, and keeps one such file per pupil and topic in a folder.
 * save() writes what encode() returns; load() and readAll() both go through readFile(), which
 * hands the bytes to decode(). The ids inside a file are then compared with those it was asked for
 * or named by, so a renamed file is not taken for another pupil's run. encode() and decode() must
 * agree on the keys and on which of them may be absent.
 */
#include "shared/progress_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSaveFile>
#include <cmath>
#include <limits>

#include "shared/json_fields.h"

namespace progress {

namespace {

const QString kFormat = QStringLiteral("kvestar-progress");
const QString kSuffix = QStringLiteral(".json");
constexpr int kMaxText = 1000;

// decode() reads these fields with Fields::big(), which accepts only a string, so a plain JSON
// number here would make the file unreadable.
QJsonValue bigNumber(int64_t v) { return QString::number(v); }

QJsonObject positionJson(const Position& p) {
  QJsonObject o{{"questNo", p.questNo}, {"answered", p.answered}, {"typed", p.typed},
                {"seconds", p.seconds}, {"tries", p.tries},       {"correct", p.correct}};
  if (p.chosenNo) o.insert("chosenNo", *p.chosenNo);
  // The length of the array is the only record of shownCount. For 0 the key is left out, because
  // readPosition() refuses an empty array.
  if (p.shownCount > 0) {
    QJsonArray order;
    for (int i = 0; i < p.shownCount; ++i) order.append(p.shownOrder[i]);
    o.insert("shownOrder", order);
  }
  return o;
}

constexpr int64_t kMaxKey = 9999999999LL;  // an N(10) key
// Half the int64_t range, so that the sum of two accepted times still fits.
constexpr int64_t kMaxMs = std::numeric_limits<int64_t>::max() / 2;

// Reads one position with a Fields of its own, so that a message names the place, as in
// "positions[3].seconds", and hands the first failure to outer. A Position comes back even after a
// failure, so the caller has to check outer before using it.
Position readPosition(const QJsonObject& o, int index, kjson::Fields& outer) {
  kjson::Fields r(o, QStringLiteral("positions[%1].").arg(index));
  Position p;
  p.questNo = r.integer("questNo", 0, 999999999);
  p.answered = r.flag("answered");
  p.chosenNo = r.optionalInteger("chosenNo", 1, 5);
  p.typed = r.text("typed", kMaxText);
  p.seconds = r.integer("seconds", 0, 255);
  p.tries = r.integer("tries", 0, 1000000);
  p.correct = r.flag("correct");
  if (o.contains(QLatin1String("shownOrder"))) {
    const QJsonArray order = r.array("shownOrder");
    if (order.isEmpty() || order.size() > 5) r.fail(QStringLiteral("shownOrder"));
    // fail() does not stop the reading, so the count is cut to 5 here to keep the loop within seen
    // and shownOrder.
    p.shownCount = static_cast<int>(std::min<qsizetype>(order.size(), 5));
    // Marks the items already met. With three entries, 2, 0, 1 passes; 2, 0, 3 fails because 3 is
    // not below the count, and 0, 0, 1 fails at the second 0.
    bool seen[5] = {};
    for (int i = 0; i < p.shownCount; ++i) {
      const double d = order[i].toDouble(-1);
      const int item = static_cast<int>(d);
      // A permutation of the items 0 to shownCount - 1.
      if (!order[i].isDouble() || d != item || item < 0 || item >= p.shownCount || seen[item]) {
        r.fail(QStringLiteral("shownOrder"));
        break;
      }
      seen[item] = true;
      p.shownOrder[i] = item;
    }
  }
  outer.adopt(r);
  return p;
}

}  // namespace

QByteArray encode(const RunProgress& run) {
  QJsonArray positions;
  for (const Position& p : run.positions) positions.append(positionJson(p));
  QJsonObject o{{"format", kFormat},
                {"version", kVersion},
                {"pupilId", bigNumber(run.pupilId)},
                {"fio", run.fio},
                {"temaId", bigNumber(run.temaId)},
                {"temaName", run.temaName},
                {"regim", run.regim},
                {"klassId", bigNumber(run.klassId)},
                {"machine", run.machine},
                {"runId", run.runId},
                {"startedMs", bigNumber(run.startedMs)},
                {"writtenMs", bigNumber(run.writtenMs)},
                {"lastAnswerMs", bigNumber(run.lastAnswerMs)},
                {"pass", run.pass},
                {"repeatPass", run.repeatPass},
                {"positions", positions},
                {"pos", run.pos},
                {"correctCount", run.correctCount},
                {"pressCount", run.pressCount},
                {"secondsLeft", run.secondsLeft},
                {"spentMs", bigNumber(run.spentMs)},
                {"recording", run.recording}};
  // The name and the time go together: decode() looks for otherWrittenMs only when otherMachine is
  // present.
  if (!run.otherMachine.isEmpty()) {
    o.insert("otherMachine", run.otherMachine);
    o.insert("otherWrittenMs", bigNumber(run.otherWrittenMs));
  }
  // Written only while recording is set, and decode() reads them under the same condition. Without
  // it the grade and both counts come back as 0.
  if (run.recording) {
    o.insert("grade", run.grade);
    o.insert("answerRowsBefore", bigNumber(run.answerRowsBefore));
    o.insert("komentRowsBefore", bigNumber(run.komentRowsBefore));
  }
  return QJsonDocument(o).toJson(QJsonDocument::Indented);
}

// Both why and newer may be null. The size, the JSON, the format and the version are checked in
// that order before any field of the run is read, and why is left alone on success.
std::optional<RunProgress> decode(const QByteArray& bytes, QString* why, bool* newer) {
  auto refuse = [&](const QString& reason) -> std::optional<RunProgress> {
    if (why) *why = reason;
    return std::nullopt;
  };
  if (newer) *newer = false;
  if (bytes.isEmpty()) return refuse(QStringLiteral("файл пуст"));
  if (bytes.size() > kMaxFileBytes) return refuse(QStringLiteral("файл слишком велик"));
  QJsonParseError parse{};
  const QJsonDocument doc = QJsonDocument::fromJson(bytes, &parse);
  if (parse.error != QJsonParseError::NoError || !doc.isObject()) {
    return refuse(QStringLiteral("файл повреждён или не дописан (%1)").arg(parse.errorString()));
  }
  const QJsonObject o = doc.object();
  if (o.value("format").toString() != kFormat) {
    return refuse(QStringLiteral("это не файл хода теста"));
  }
  const QJsonValue version = o.value("version");
  if (!version.isDouble() || version.toDouble() < 1) {
    return refuse(QStringLiteral("неизвестная версия файла"));
  }
  // Higher versions are told apart from unknown ones so that readFile() can answer Newer instead
  // of Refused. With kVersion 1, a file of version 2 ends here.
  if (version.toDouble() > kVersion) {
    if (newer) *newer = true;
    return refuse(QStringLiteral("файл более новой версии программы (%1)").arg(version.toDouble()));
  }
  if (version.toDouble() != kVersion) return refuse(QStringLiteral("неизвестная версия файла"));

  // From here on a bad field does not end the reading; r keeps the first reason, and the run is
  // refused after the last field.
  kjson::Fields r(o);
  RunProgress run;
  run.pupilId = r.big("pupilId", 0, kMaxKey);
  run.fio = r.text("fio", kMaxText);
  run.temaId = r.big("temaId", 0, kMaxKey);
  run.temaName = r.text("temaName", kMaxText);
  run.regim = r.integer("regim", -999999, 999999);
  run.klassId = r.big("klassId", 0, kMaxKey);
  run.machine = r.text("machine", kMaxText);
  // Unlike the other texts, the run's identity may not be empty.
  run.runId = r.text("runId", kMaxText, false);
  run.startedMs = r.big("startedMs", 0, kMaxMs);
  run.writtenMs = r.big("writtenMs", 0, kMaxMs);
  run.lastAnswerMs = r.big("lastAnswerMs", 0, kMaxMs);
  if (o.contains(QLatin1String("otherMachine"))) {
    run.otherMachine = r.text("otherMachine", kMaxText);
    run.otherWrittenMs = r.big("otherWrittenMs", 0, kMaxMs);
  }
  run.pass = r.integer("pass", 1, 1000000);
  run.repeatPass = r.flag("repeatPass");
  const QJsonArray positions = r.array("positions");
  if (positions.isEmpty() || positions.size() > kMaxQuestions) r.fail(QStringLiteral("positions"));
  // Stops at the first failure, so one bad position ends the loop and its message is the one
  // reported.
  for (qsizetype i = 0; i < positions.size() && i < kMaxQuestions && r.why().isEmpty(); ++i) {
    // toObject() would turn a non-object into an empty object, and the message would then blame a
    // missing questNo.
    if (!positions[i].isObject()) {
      r.fail(QStringLiteral("positions"));
      break;
    }
    run.positions.push_back(readPosition(positions[i].toObject(), static_cast<int>(i), r));
  }
  // The positions are read before pos and correctCount because their number is the upper limit of
  // both: with 20 questions, pos is 1 to 20 and correctCount 0 to 20. The minimum of 1 keeps the
  // range of pos from being empty when no position was read.
  const int count = std::max(1, run.questCount());
  run.pos = r.integer("pos", 1, count);
  run.correctCount = r.integer("correctCount", 0, count);
  run.pressCount = r.integer("pressCount", 0, 100000000);
  run.secondsLeft = r.integer("secondsLeft", 0, 60);
  run.spentMs = r.big("spentMs", 0, kMaxMs);
  run.recording = r.flag("recording");
  if (run.recording) {
    run.grade = r.integer("grade", 1, 5);
    // The upper limit makes the narrowing to 32 bits lossless.
    run.answerRowsBefore = static_cast<uint32_t>(r.big("answerRowsBefore", 0, UINT32_MAX));
    run.komentRowsBefore = static_cast<uint32_t>(r.big("komentRowsBefore", 0, UINT32_MAX));
  }
  if (!r.why().isEmpty()) return refuse(r.why());
  return run;
}

QString fileName(int64_t pupilId, int64_t temaId) {
  return QStringLiteral("%1-%2").arg(pupilId).arg(temaId) + kSuffix;
}

QString folderOf(const QString& dbDir) { return QDir(dbDir).filePath(kFolderName); }

QString ProgressFolder::filePath(int64_t pupilId, int64_t temaId) const {
  return QDir(folder_).filePath(fileName(pupilId, temaId));
}

// mkpath() also succeeds when the folder already exists. commit() is reached only after every byte
// was accepted; if any step fails, the previous file stays as it was.
bool ProgressFolder::save(const RunProgress& run, QString* error) const {
  if (!QDir().mkpath(folder_)) {
    if (error) *error = folder_ + QStringLiteral(": папку нельзя создать");
    return false;
  }
  const QByteArray bytes = encode(run);
  QSaveFile f(filePath(run.pupilId, run.temaId));
  if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit()) {
    if (error) *error = f.fileName() + QStringLiteral(": ") + f.errorString();
    return false;
  }
  return true;
}

// Fills run only when the answer is Ok. Missing leaves why untouched, while Refused and Newer set
// it.
ProgressFolder::Read ProgressFolder::readFile(const QString& path, RunProgress& run,
                                              QString* why) const {
  QFile f(path);
  if (!f.exists()) return Read::Missing;
  if (f.size() > kMaxFileBytes) {
    if (why) *why = QStringLiteral("файл слишком велик");
    return Read::Refused;
  }
  if (!f.open(QIODevice::ReadOnly)) {
    if (!f.exists()) return Read::Missing;  // removed meanwhile
    if (why) *why = f.errorString();
    return Read::Refused;
  }
  bool newer = false;
  // Asks for one byte more than allowed, so a file that grew after the size test above is refused
  // by decode() as too large rather than parsed as a cut-off part.
  std::optional<RunProgress> decoded = decode(f.read(kMaxFileBytes + 1), why, &newer);
  if (!decoded) return newer ? Read::Newer : Read::Refused;
  run = std::move(*decoded);
  return Read::Ok;
}

ProgressFolder::Read ProgressFolder::load(int64_t pupilId, int64_t temaId, RunProgress& run,
                                          QString* why) const {
  const Read read = readFile(filePath(pupilId, temaId), run, why);
  // On a mismatch run already holds the other pupil's or topic's data, so callers may use it only
  // after Ok.
  if (read == Read::Ok && (run.pupilId != pupilId || run.temaId != temaId)) {
    if (why) *why = QStringLiteral("в файле другой ученик или другая тема");
    return Read::Refused;
  }
  return read;
}

// A file that does not exist counts as removed, so the call can be repeated.
bool ProgressFolder::remove(int64_t pupilId, int64_t temaId, QString* error) const {
  QFile f(filePath(pupilId, temaId));
  if (!f.exists() || f.remove()) return true;
  if (error) *error = f.fileName() + QStringLiteral(": ") + f.errorString();
  return false;
}

void ProgressFolder::removeLeftovers(int64_t pupilId, int64_t temaId) const {
  // QSaveFile's temporary file is the file's name with a suffix of its own.
  const QDir dir(folder_);
  // For pupil 12 and topic 5 the pattern is "12-5.json.*". It needs a dot after ".json", so the
  // progress file itself does not match. It takes such files whether or not their writer is still
  // running.
  for (const QString& name :
       dir.entryList({fileName(pupilId, temaId) + QStringLiteral(".*")}, QDir::Files)) {
    QFile::remove(dir.filePath(name));
  }
}

std::vector<FoundFile> ProgressFolder::readAll(QStringList* skipped) const {
  // Ten digits are as many as kMaxKey has, so every key decode() accepts can occur in a name.
  static const QRegularExpression kName(QStringLiteral("^(\\d{1,10})-(\\d{1,10})\\.json$"));
  std::vector<FoundFile> found;
  const QDir dir(folder_);
  // Hidden files are listed too, so that they are reported in skipped. The order is that of the
  // names as text: "10-1.json" comes before "2-1.json".
  for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden, QDir::Name)) {
    const QString path = dir.filePath(name);
    const QRegularExpressionMatch m = kName.match(name);
    if (!m.hasMatch()) {
      if (skipped) skipped->append(path + QStringLiteral(": не файл хода теста"));
      continue;
    }
    RunProgress run;
    QString why;
    const Read read = readFile(path, run, &why);
    // The file was removed between the listing and the reading, as when a run ends, so it is not
    // reported.
    if (read == Read::Missing) continue;
    // Compared as text, not as numbers, so each pair of ids has a single valid name: "007-5.json"
    // is skipped even if it holds pupil 7 and topic 5.
    if (read == Read::Ok && (QString::number(run.pupilId) != m.captured(1) ||
                             QString::number(run.temaId) != m.captured(2))) {
      why = QStringLiteral("в файле другой ученик или другая тема");
    } else if (read == Read::Ok) {
      found.push_back({path, std::move(run)});
      continue;
    }
    // Reached by refused files, newer ones and those with the wrong name; why was set by
    // readFile() or just above.
    if (skipped) skipped->append(path + QStringLiteral(": ") + why);
  }
  return found;
}

}  // namespace progress
