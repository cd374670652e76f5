/*
 * Converts between Moodle XML and exchange questions. On reading, each question is first loaded
 * whole into a small Element tree, since its parts may come in any order, and readQuestion then
 * picks out what it needs. A question that does not fit is refused with a note and reading goes
 * on, but broken XML or a wrong root element throws and yields no questions at all. Writing
 * streams the elements directly, in a form that the reader here understands.
 */
#include "desk/content/moodle_xml.h"

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <algorithm>
#include <memory>
#include <optional>

#include "shared/ui/picture_codec.h"
#include "shared/xbase/error.h"

namespace desk {

namespace {

// One element of a <question>, as much as the reader needs: attributes, text, children.
struct Element {
  QString name;
  QXmlStreamAttributes attributes;
  // Just the element's own characters; the text of nested elements stays with them.
  QString text;
  // The tree owns its children through pointers, so the raw pointers from child and all hold as
  // long as the root does.
  std::vector<std::unique_ptr<Element>> children;

  // The first child of that name, or null.
  const Element* child(QStringView n) const {
    for (const auto& c : children) {
      if (c->name == n) return c.get();
    }
    return nullptr;
  }
  std::vector<const Element*> all(QStringView n) const {
    std::vector<const Element*> out;
    for (const auto& c : children) {
      if (c->name == n) out.push_back(c.get());
    }
    return out;
  }
  // The text of the child <n><text>...</text></n>, or of <n> itself.
  QString textOf(QStringView n) const {
    const Element* c = child(n);
    if (!c) return {};
    if (const Element* t = c->child(u"text")) return t->text;
    return c->text;
  }
  // A missing attribute gives an empty string, the same as an empty one.
  QString attribute(QStringView n) const { return attributes.value(n.toString()).toString(); }
};

// Reads the element whose start tag the reader is on, with everything inside it.
std::unique_ptr<Element> readElement(QXmlStreamReader& xml) {
  auto e = std::make_unique<Element>();
  e->name = xml.name().toString();
  e->attributes = xml.attributes();
  // A nested element consumes its own end tag in the recursive call, so an end tag seen here
  // closes e. The loop also stops on an XML error and returns a partial tree, which is why the
  // caller must check hasError.
  while (!xml.atEnd()) {
    const QXmlStreamReader::TokenType token = xml.readNext();
    if (token == QXmlStreamReader::StartElement) {
      e->children.push_back(readElement(xml));
    } else if (token == QXmlStreamReader::Characters) {
      // Text may arrive in several pieces, for instance around nested elements, so it is appended.
      e->text += xml.text();
    } else if (token == QXmlStreamReader::EndElement) {
      break;
    }
  }
  return e;
}

std::string utf8(const QString& s) { return s.toStdString(); }

// A text of the given format reduced to the text of a field.
std::string textOfFormat(const QString& text, const QString& format) {
  // Any other format, a missing one included, is treated as HTML.
  if (format == u"plain_text" || format == u"markdown") return trimmed(utf8(text));
  return htmlToText(utf8(text));
}

// The picture names the text refers to through @@PLUGINFILE@@/, in order, percent-decoded.
std::vector<QString> pictureNames(const QString& html) {
  std::vector<QString> out;
  static const QString kMarker = QStringLiteral("@@PLUGINFILE@@/");
  for (qsizetype at = html.indexOf(kMarker); at >= 0; at = html.indexOf(kMarker, at + 1)) {
    // The name ends at a quote, '?', '>' or white space: from "@@PLUGINFILE@@/my%20map.png" in an
    // attribute comes "my map.png".
    qsizetype end = at + kMarker.size();
    while (end < html.size() && html[end] != u'"' && html[end] != u'\'' && html[end] != u'?' &&
           html[end] != u'>' && !html[end].isSpace()) {
      ++end;
    }
    const QString name = QUrl::fromPercentEncoding(
        html.mid(at + kMarker.size(), end - at - kMarker.size()).toUtf8());
    // A picture shown twice is listed once, so its second use does not count as an extra picture
    // to drop.
    if (std::find(out.begin(), out.end(), name) == out.end()) out.push_back(name);
  }
  return out;
}

// Compared as a number, so "0.0" is zero. Empty or unreadable text is neither zero nor full, and a
// choice answer without a fraction is therefore refused.
bool isZero(const QString& fraction) {
  bool ok = false;
  const double v = fraction.toDouble(&ok);
  return ok && v == 0;
}
// "100.0" counts as full just as "100" does.
bool isFull(const QString& fraction) {
  bool ok = false;
  const double v = fraction.toDouble(&ok);
  return ok && v == 100;
}

struct Read {
  std::optional<ExchangeQuestion> question;
  std::string refusal;
  std::vector<std::string> changes;
};

// Reads the question text and its picture, then gathers the answers alike for every type, and lets
// the type decide what they mean. Each early return leaves r.question empty with a reason in
// r.refusal; changes already noted are then of no use, as the caller takes them for accepted
// questions only.
Read readQuestion(const Element& q) {
  Read r;
  const QString type = q.attribute(u"type");
  ExchangeQuestion out;
  const Element* questionText = q.child(u"questiontext");
  if (questionText) {
    // The text may sit in a <text> child or directly in the element.
    const Element* t = questionText->child(u"text");
    const QString text = t ? t->text : questionText->text;
    out.question =
        cutToWidth(textOfFormat(text, questionText->attribute(u"format")), kQuestionWidth);
    // The pictures the text shows: the first referenced file becomes the question's picture.
    const std::vector<QString> names = pictureNames(text);
    const std::vector<const Element*> files = questionText->all(u"file");
    bool taken = false;
    for (const QString& name : names) {
      const Element* file = nullptr;
      for (const Element* f : files) {
        if (f->attribute(u"name") == name) file = f;
      }
      if (!file) continue;
      if (taken) {
        r.changes.push_back("рисунок «" + utf8(name) + "» отброшен: у вопроса один рисунок");
        continue;
      }
      // The decoder skips characters outside the base64 alphabet, so line breaks in the data do no
      // harm. bytes has to stay alive for the view passed on below.
      const QByteArray bytes = QByteArray::fromBase64(file->text.trimmed().toLatin1());
      out.picture = kui::storedPicture(std::string_view(bytes.constData(), bytes.size()));
      // taken stays false after an unreadable picture, so the next referenced one gets its chance.
      if (out.picture.empty()) {
        r.changes.push_back("рисунок «" + utf8(name) + "» не прочитан и отброшен");
      } else {
        taken = true;
      }
    }
  }
  struct Answer {
    std::string text;
    QString fraction;
    QString tolerance;
  };
  std::vector<Answer> answers;
  for (const Element* a : q.all(u"answer")) {
    const Element* t = a->child(u"text");
    answers.push_back({textOfFormat(t ? t->text : a->text, a->attribute(u"format")),
                       a->attribute(u"fraction"), a->textOf(u"tolerance")});
  }

  // False means the refusal is set and the caller must return r.
  auto typed = [&](const std::string& answer) {
    if (charCount(answer) > kTypedAnswerWidth) {
      r.refusal = "вписываемый ответ «" + answer + "» длиннее " +
                  std::to_string(kTypedAnswerWidth) + " знаков";
      return false;
    }
    out.trueanss = answer;
    return true;
  };

  if (type == u"multichoice") {
    if (answers.size() > 5) {
      r.refusal = "ответов " + std::to_string(answers.size()) + ", а в вопросе их не больше пяти";
      return r;
    }
    int right = 0;
    for (size_t k = 0; k < answers.size(); ++k) {
      if (isFull(answers[k].fraction)) {
        ++right;
        out.trueansn = static_cast<int>(k) + 1;
      } else if (!isZero(answers[k].fraction)) {
        // Partial credit such as 50 or a penalty such as -25 cannot be held by a single key, so
        // the whole question is refused.
        r.refusal = "у ответа «" + answers[k].text + "» доля " + utf8(answers[k].fraction) +
                    "%: поддерживается один верный ответ (100) и неверные (0)";
        return r;
      }
      out.answers.push_back(cutToWidth(answers[k].text, QuestionReader::kAnswerWidth));
    }
    if (right != 1) {
      r.refusal =
          right == 0 ? "нет ответа с долей 100" : "верных ответов несколько: поддерживается один";
      return r;
    }
  } else if (type == u"truefalse") {
    // The key comes from the text of the full answer, not from its place: the list stored below
    // has a fixed order, so a file that puts "false" first still gets 2 when "false" is right.
    int key = 0;
    for (const Answer& a : answers) {
      if (!isFull(a.fraction)) continue;
      if (a.text == "true") key = 1;
      if (a.text == "false") key = 2;
    }
    if (key == 0) {
      r.refusal = "нет верного ответа true или false с долей 100";
      return r;
    }
    out.answers = {"Верно", "Неверно"};
    out.trueansn = key;
  } else if (type == u"shortanswer") {
    // The first answer worth 100 is kept, and answers.size() stands for "none". With fractions 50,
    // 100, 100 index 1 is chosen and the other two are dropped with notes.
    size_t chosen = answers.size();
    for (size_t k = 0; k < answers.size() && chosen == answers.size(); ++k) {
      if (isFull(answers[k].fraction)) chosen = k;
    }
    if (chosen == answers.size()) {
      r.refusal = "нет ответа с долей 100";
      return r;
    }
    for (size_t k = 0; k < answers.size(); ++k) {
      if (k != chosen) {
        r.changes.push_back("ответ «" + answers[k].text +
                            "» отброшен: принимается один вписываемый ответ");
      }
    }
    if (!typed(answers[chosen].text)) return r;
  } else if (type == u"numerical") {
    if (answers.size() != 1 || !isFull(answers[0].fraction)) {
      r.refusal = "числовых ответов " + std::to_string(answers.size()) +
                  ": принимается только один точный ответ с долей 100";
      return r;
    }
    bool number = false;
    QString::fromStdString(answers[0].text).toDouble(&number);
    if (!number) {
      r.refusal = "«" + answers[0].text + "» не число";
      return r;
    }
    // A missing tolerance means an exact number, as does "0" or "0.0".
    if (!answers[0].tolerance.isEmpty() && !isZero(answers[0].tolerance)) {
      r.refusal = "числовой ответ с допуском " + utf8(answers[0].tolerance) +
                  ": принимается только точное число";
      return r;
    }
    if (!typed(answers[0].text)) return r;
  } else {
    r.refusal = "вид вопроса «" + utf8(type) + "» не поддерживается";
    return r;
  }
  r.question = std::move(out);
  return r;
}

}  // namespace

// Questions are taken from directly inside <quiz>, in file order. Each note gets the line where
// its question starts.
QuestionFileContents readMoodleXml(std::string_view bytes) {
  QuestionFileContents out;
  out.decoded = decodeText(bytes);
  QXmlStreamReader xml(QString::fromStdString(out.decoded.text));
  out.decoded.text.clear();
  bool quiz = false;
  while (!xml.atEnd()) {
    if (xml.readNext() != QXmlStreamReader::StartElement) continue;
    if (!quiz) {
      if (xml.name() != u"quiz") {
        throw xbase::Error("это не файл Moodle XML: первый элемент <" +
                           xml.name().toString().toStdString() + ">, а не <quiz>");
      }
      quiz = true;
      continue;
    }
    if (xml.name() != u"question") {
      // Skips the element with its contents, so a <question> nested inside it is not picked up.
      xml.skipCurrentElement();
      continue;
    }
    // Taken now, because readElement moves the reader on to the end of the question.
    const int line = static_cast<int>(xml.lineNumber());
    const std::unique_ptr<Element> q = readElement(xml);
    // The tree is incomplete after an error and must not be read as a question; the error is
    // thrown after the loop.
    if (xml.hasError()) break;
    // A category entry holds no question, so it passes without a note.
    if (q->attribute(u"type") == u"category") continue;
    Read r = readQuestion(*q);
    if (r.question) {
      out.questions.push_back(std::move(*r.question));
      for (std::string& c : r.changes) out.notes.push_back({line, std::move(c), false});
    } else {
      out.notes.push_back({line, r.refusal, true});
    }
  }
  // Tested before the missing <quiz>, so an empty or broken file is reported with the parser's own
  // message.
  if (xml.hasError()) {
    throw xbase::Error("ошибка XML в строке " + std::to_string(xml.lineNumber()) + ": " +
                       xml.errorString().toStdString());
  }
  if (!quiz) throw xbase::Error("это не файл Moodle XML: нет элемента <quiz>");
  return out;
}

// Returns the whole document as bytes. Notes are added under the question's number, not a line.
std::string writeMoodleXml(const std::string& topicName,
                           const std::vector<ExchangeQuestion>& questions,
                           std::vector<QuestionNote>& notes) {
  QByteArray bytes;
  QXmlStreamWriter xml(&bytes);
  xml.setAutoFormatting(true);
  xml.writeStartDocument();
  xml.writeStartElement("quiz");
  auto textElement = [&](const char* name, const QString& text) {
    xml.writeStartElement(name);
    xml.writeTextElement("text", text);
    xml.writeEndElement();
  };
  // Moodle files the questions that follow a category entry under that category, so it has to come
  // first.
  xml.writeStartElement("question");
  xml.writeAttribute("type", "category");
  textElement("category", "$course$/top/" + QString::fromStdString(topicName));
  xml.writeEndElement();

  for (const ExchangeQuestion& q : questions) {
    const WrittenAs as = writtenAs(q, notes);
    if (as == WrittenAs::LeftOut) continue;
    xml.writeStartElement("question");
    xml.writeAttribute("type", as == WrittenAs::Choice ? "multichoice" : "shortanswer");
    textElement("name", QString::number(q.nquest));
    const QString name = QStringLiteral("picture%1.png").arg(q.nquest);
    // Empty both for a question without a picture and for a picture that cannot be converted;
    // q.picture tells the two apart below.
    const std::string png = kui::pngBytes(q.picture);
    // The text is escaped twice, here for HTML and again by the XML writer: "a<b" is "a&lt;b" in
    // html and "a&amp;lt;b" in the file. Reading undoes both layers, so the '<' is not lost as a
    // tag.
    QString html = QStringLiteral("<p>") + QString::fromStdString(q.question).toHtmlEscaped() +
                   QStringLiteral("</p>");
    if (!png.empty())
      html += QStringLiteral("<p><img src=\"@@PLUGINFILE@@/%1\" alt=\"\"></p>").arg(name);
    xml.writeStartElement("questiontext");
    xml.writeAttribute("format", "html");
    xml.writeTextElement("text", html);
    if (!png.empty()) {
      xml.writeStartElement("file");
      xml.writeAttribute("name", name);
      xml.writeAttribute("path", "/");
      xml.writeAttribute("encoding", "base64");
      xml.writeCharacters(QString::fromLatin1(
          QByteArray(png.data(), static_cast<qsizetype>(png.size())).toBase64()));
      xml.writeEndElement();
    } else if (!q.picture.empty()) {
      notes.push_back({static_cast<int>(q.nquest), "рисунок не прочитан и не записан", false});
    }
    xml.writeEndElement();
    xml.writeTextElement("defaultgrade", "1");
    if (as == WrittenAs::Choice) {
      xml.writeTextElement("single", "true");
      xml.writeTextElement("shuffleanswers", "true");
      xml.writeTextElement("answernumbering", "abc");
      for (size_t k = 0; k < q.answers.size(); ++k) {
        xml.writeStartElement("answer");
        // The key counts from 1 and k from 0: a key of 2 gives the second answer 100 and the
        // others 0.
        xml.writeAttribute("fraction", static_cast<int>(k) + 1 == q.trueansn ? "100" : "0");
        // Plain text keeps an answer such as "<b>" whole when it is read back, where HTML would
        // have its tags stripped.
        xml.writeAttribute("format", "plain_text");
        xml.writeTextElement("text", QString::fromStdString(q.answers[k]));
        xml.writeEndElement();
      }
    } else {
      // Moodle then ignores letter case when it compares the pupil's answer.
      xml.writeTextElement("usecase", "0");
      xml.writeStartElement("answer");
      xml.writeAttribute("fraction", "100");
      xml.writeAttribute("format", "plain_text");
      xml.writeTextElement("text", QString::fromStdString(q.trueanss));
      xml.writeEndElement();
    }
    // Group 0 writes no tag. readQuestion takes no notice of tags, so the group does not come back
    // when the file is read here.
    if (q.grupa != 0) {
      xml.writeStartElement("tags");
      textElement("tag", QStringLiteral("группа %1").arg(q.grupa));
      xml.writeEndElement();
    }
    xml.writeEndElement();
  }
  xml.writeEndElement();
  xml.writeEndDocument();
  return bytes.toStdString();
}

}  // namespace desk
