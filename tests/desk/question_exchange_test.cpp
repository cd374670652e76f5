// The readers of GIFT, Aiken and Moodle XML as tables of cases: a short input and the fields it
// gives, or the note it leaves; the writers read back; finding the format from the content.
#include "desk/content/question_exchange.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>

#include "desk/content/aiken_format.h"
#include "desk/content/gift_format.h"
#include "desk/content/moodle_xml.h"
#include "shared/ui/picture_codec.h"
#include "shared/xbase/error.h"

namespace desk {
// Failures show the fields.
void PrintTo(const ExchangeQuestion& q, std::ostream* os) {
  *os << "{\"" << q.question << "\" [";
  for (const std::string& a : q.answers) *os << "\"" << a << "\" ";
  *os << "] key " << q.trueansn << " typed \"" << q.trueanss << "\" picture " << q.picture.size()
      << " bytes}";
}
// googletest finds PrintTo by argument-dependent lookup, so both overloads stand in desk beside
// the types they print. A note made by refused(3, "x") shows as "3 left out: x", one made by
// changed as "3 changed: x".
void PrintTo(const QuestionNote& n, std::ostream* os) {
  *os << n.line << (n.leftOut ? " left out: " : " changed: ") << n.reason;
}
}  // namespace desk

namespace {

using desk::ExchangeQuestion;
using desk::QuestionNote;

// One row of a reader's table. An empty questions or notes list is itself an expectation: the
// reader must give nothing there, because check compares both lists whole.
struct Case {
  // Goes to SCOPED_TRACE, which is how a failure in the shared loop is tied to its row.
  const char* name;
  std::string input;
  std::vector<ExchangeQuestion> questions;
  std::vector<QuestionNote> notes;
};

// The key counts from 1 in the order of the answers, so {"Лион", "Париж", "Марсель"} with key 2
// means "Париж"; 0 stands for no right answer, as the writers' test uses it. The other fields keep
// their defaults.
ExchangeQuestion choice(std::string text, std::vector<std::string> answers, int key) {
  ExchangeQuestion q;
  q.question = std::move(text);
  q.answers = std::move(answers);
  q.trueansn = key;
  return q;
}
// A question answered by typing: the answer list stays empty and the key is left at its default,
// which is what sets it apart from choice.
ExchangeQuestion typed(std::string text, std::string answer) {
  ExchangeQuestion q;
  q.question = std::move(text);
  q.trueanss = std::move(answer);
  return q;
}
QuestionNote refused(int line, std::string reason) { return {line, std::move(reason), true}; }
// The question is kept but loses something, such as a further answer or a second picture, so a
// case with this note expects the question as well.
QuestionNote changed(int line, std::string reason) { return {line, std::move(reason), false}; }

// Runs one reader over a table. The lists are compared in order, and EXPECT rather than ASSERT
// lets the remaining rows run after a failure. The detected encoding is not compared here;
// BothEncodingsAndAByteOrderMark does that for GIFT.
void check(const std::vector<Case>& cases, desk::QuestionFileContents (*reader)(std::string_view)) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const desk::QuestionFileContents got = reader(c.input);
    EXPECT_EQ(got.questions, c.questions);
    EXPECT_EQ(got.notes, c.notes);
  }
}

// A choice takes its key from the position of the = answer, while a block with nothing but =
// answers becomes a typed question that keeps one answer of full weight. In {=%25%три =%100%3} the
// first answer weighs 25, so "3" is kept and "три" is named in a note.
TEST(GiftReader, EveryKindEveryRefusalEscapesAndMissingWords) {
  // Sixteen letters, one more than the 15 a typed answer may have, so it tests the limit at its
  // edge.
  const std::string long16 = "{=abcdefghijklmnop}";
  // In the refusals row each question takes one line and a blank line follows, so the eleven notes
  // carry the odd numbers 1 to 21. The last row shows that question and option texts of 300
  // characters are cut to 254 without a note, whereas a typed answer that is too long refuses its
  // question.
  check(
      {
          {"choice, the = answer's position the key",
           "Столица Франции? {~Лион =Париж ~Марсель}",
           {choice("Столица Франции?", {"Лион", "Париж", "Марсель"}, 2)},
           {}},
          {"answers over lines, name, comment and category dropped, feedback dropped",
           "$CATEGORY: $course$/top/География\n// комментарий\n::q1::Столица\nИталии? {\n"
           "=Рим#Верно!\n~Милан#Нет\n}\n",
           {choice("Столица Италии?", {"Рим", "Милан"}, 1)},
           {}},
          {"two questions separated by a blank line, lines numbered",
           "Один? {=да ~нет}\n\n\nДва? {T}\n",
           {choice("Один?", {"да", "нет"}, 1), choice("Два?", {"Верно", "Неверно"}, 1)},
           {}},
          {"true and false in every spelling",
           "А {TRUE}\n\nБ {F}\n\nВ {false#не так}\n\nГ {t}",
           {choice("А", {"Верно", "Неверно"}, 1), choice("Б", {"Верно", "Неверно"}, 2),
            choice("В", {"Верно", "Неверно"}, 2), choice("Г", {"Верно", "Неверно"}, 1)},
           {}},
          {"weights that say no more than = and ~",
           "Три? {~%0%два =%100%три ~один}",
           {choice("Три?", {"два", "три", "один"}, 2)},
           {}},
          {"a typed answer; weighted and further answers dropped with a note",
           "Два плюс два? {=четыре =%50%4 =4}",
           {typed("Два плюс два?", "четыре")},
           {changed(1, "ответ «4» с весом 50% отброшен: принимается один вписываемый ответ"),
            changed(1, "ответ «4» отброшен: принимается один вписываемый ответ")}},
          {"%100% is a full weight",
           "Корень из 9? {=%25%три =%100%3}",
           {typed("Корень из 9?", "3")},
           {changed(1, "ответ «три» с весом 25% отброшен: принимается один вписываемый ответ")}},
          {"numbers exact as written",
           "Пи? {#3.14}\n\nНоль? {#0:0}\n\nДесять? {#=10}",
           {typed("Пи?", "3.14"), typed("Ноль?", "0"), typed("Десять?", "10")},
           {}},
          {"missing word: the text before, _____, the text after",
           "Москва {=столица ~окраина} России.\n\nЛето {~зимой =жарко}.",
           {choice("Москва _____ России.", {"столица", "окраина"}, 1),
            choice("Лето _____.", {"зимой", "жарко"}, 2)},
           {}},
          {"escapes give the character, \\n a blank",
           "Что значит \\{a\\}\\: 1\\=1 \\# \\~\\\\?\\nОтвет {=\\=\\~ ~x\\#y}",
           {choice("Что значит {a}: 1=1 # ~\\? Ответ", {"=~", "x#y"}, 1)},
           {}},
          {"format tags removed, HTML stripped, entities decoded",
           "[html]<p>Сколько &lt;b&gt; в <b>слове</b>&nbsp;«бобр»?</p>{=[plain]два "
           "~[html]<i>три</i>}",
           {choice("Сколько <b> в слове\u00A0«бобр»?", {"два", "три"}, 1)},
           {}},
          {"refusals, each with its reason and line",
           "Много? {=1 ~2 ~3 ~4 ~5 ~6}\n\nДва верных? {=1 =2 ~3}\n\nВеса? {~%50%1 ~%50%2 ~3}\n\n"
           "Пары? {=a -> b =c -> d}\n\nЭссе? {}\n\nБез ответов.\n\nДлинный? " +
               long16 +
               "\n\nДопуск? {#3:0.5}\n\nДиапазон? {#1..5}\n\nЧисла? {#=1 =2}\n\nНе закрыт {=a",
           {},
           {refused(1, "ответов 6, а в вопросе их не больше пяти"),
            refused(3, "верных ответов несколько: поддерживается один"),
            refused(5,
                    "у ответа «1» вес 50%: вопросы с несколькими верными ответами не "
                    "поддерживаются"),
            refused(7, "вопрос на соответствие (->) не поддерживается"),
            refused(9, "вопрос-эссе (пустой блок { }) не поддерживается"),
            refused(11, "нет блока ответов в фигурных скобках { }"),
            refused(13, "вписываемый ответ «abcdefghijklmnop» длиннее 15 знаков"),
            refused(15, "числовой ответ с допуском 0.5: принимается только точное число"),
            refused(17, "числовой ответ задан диапазоном: принимается только точное число"),
            refused(19, "несколько числовых ответов: принимается только одно точное число"),
            refused(21, "блок ответов не закрыт знаком }")}},
          {"texts cut at the field widths",
           std::string(300, 'q') + " {=" + std::string(300, 'a') + " ~b}",
           {choice(std::string(254, 'q'), {std::string(254, 'a'), "b"}, 1)},
           {}},
      },
      desk::readGift);
}

// One question in three byte forms, which also differ in line ends: LF-free text, CR LF, and CR
// alone. The fields must come out the same in each.
TEST(GiftReader, BothEncodingsAndAByteOrderMark) {
  const std::vector<ExchangeQuestion> expected = {choice("Да?", {"Да", "Нет"}, 1)};
  const struct {
    const char* name;
    // Raw file bytes, with Cyrillic as escapes where the encoding matters: \xD0\x94\xD0\xB0 in
    // UTF-8 and \xC4\xE0 in Windows-1251 are both "Да".
    std::string bytes;
    desk::TextEncoding encoding;
  } cases[] = {
      {"UTF-8", "Да? {=Да ~Нет}", desk::TextEncoding::Utf8},
      {"UTF-8 with a byte-order mark, CR LF", "\xEF\xBB\xBF\xD0\x94\xD0\xB0? {\r\n=Да\r\n~Нет}\r\n",
       desk::TextEncoding::Utf8},
      {"Windows-1251, CR", "\xC4\xE0? {\r=\xC4\xE0\r~\xCD\xE5\xF2}\r",
       desk::TextEncoding::Windows1251},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const desk::QuestionFileContents got = desk::readGift(c.bytes);
    EXPECT_EQ(got.questions, expected);
    // Equal fields alone would not show which encoding was chosen; the byte-order mark must lead
    // to plain Utf8 and leave no trace in the question text.
    EXPECT_EQ(got.decoded.encoding, c.encoding);
  }
}

// Aiken text is taken literally, so <b> and &amp; stay as written, unlike GIFT text marked [html].
// The ANSWER letter gives the key in either case: "answer: c" is 3.
TEST(AikenReader, OptionsKeysAndRefusals) {
  check(
      {
          {"both option forms, a text over two lines, plain text kept",
           "Что такое <b>HTML</b>\nи &amp;?\nA) Язык разметки\nB. Напиток\nANSWER: A\n\n"
           "Сколько?\nA. 1\nB. 2\nC. 3\nanswer: c",
           {choice("Что такое <b>HTML</b> и &amp;?", {"Язык разметки", "Напиток"}, 1),
            choice("Сколько?", {"1", "2", "3"}, 3)},
           {}},
          {"refusals: six options, no ANSWER line, a letter not among the options",
           "Много?\nA) 1\nB) 2\nC) 3\nD) 4\nE) 5\nF) 6\nANSWER: A\n\nБез ответа?\nA) да\nB) нет\n"
           "Следующий?\nA) да\nB) нет\nANSWER: D\n\nПоследний?\nA) x",
           {},
           {refused(1, "вариант F: вариантов больше пяти (A–E)"),
            refused(10, "нет строки ANSWER: X после вариантов ответа"),
            refused(13, "буквы «D» из строки ANSWER нет среди вариантов ответа"),
            refused(18, "нет строки ANSWER: X после вариантов ответа")}},
          {"Windows-1251",
           "\xC4\xE0?\r\nA) \xC4\xE0\r\nB) \xCD\xE5\xF2\r\nANSWER: B\r\n",
           {choice("Да?", {"Да", "Нет"}, 2)},
           {}},
      },
      desk::readAiken);
}

std::string pngOf(QRgb colour, const char* format = "PNG") {
  QImage image(3, 2, QImage::Format_RGB32);
  image.fill(colour);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  // The format has to be passed, since a buffer has no file name from which Qt could infer it.
  image.save(&buffer, format);
  return QString::fromLatin1(bytes.toBase64()).toStdString();
}

// The closing line break puts each question on a line of its own as long as inner has none. The
// line numbers in the expected notes depend on this.
std::string xmlQuestion(const std::string& type, const std::string& inner) {
  return "<question type=\"" + type + "\">" + inner + "</question>\n";
}

TEST(MoodleXmlReader, TypesFractionsPicturesAndRefusals) {
  // XML leaves CDATA untouched, so the &amp; inside reaches the HTML step, which must decode it
  // and strip the <p> to give "Вопрос & ответ".
  const std::string text =
      "<questiontext format=\"html\"><text><![CDATA[<p>Вопрос &amp; ответ</p>]]>"
      "</text></questiontext>";
  const std::string a100 = "<answer fraction=\"100\"><text>верно</text></answer>";
  const std::string a0 = "<answer fraction=\"0\"><text>неверно</text></answer>";
  // Two pictures in one question. The first is referred to as a%20b.gif but its file is named "a
  // b.gif", so the reader must undo the percent encoding to match them. The first is kept and
  // c.png is dropped with a note.
  const std::string picture =
      "<questiontext format=\"html\"><text><![CDATA[<p>С рисунком</p><img "
      "src=\"@@PLUGINFILE@@/a%20b.gif\"><img src=\"@@PLUGINFILE@@/c.png\">]]></text>"
      "<file name=\"a b.gif\" path=\"/\" "
      "encoding=\"base64\">R0lGODlhAQABAIAAAP8AAAAAACwAAAAAAQABAAACAkQBADs=</file>"  // red, 1 by 1
      "<file name=\"c.png\" path=\"/\" encoding=\"base64\">" +
      pngOf(qRgb(0, 0, 255)) + "</file></questiontext>";
  // The picture stands before the text here, and the file has no path attribute.
  const std::string jpeg =
      "<questiontext format=\"html\"><text><![CDATA[<img "
      "src=\"@@PLUGINFILE@@/j.jpg\">JPEG]]></text>"
      "<file name=\"j.jpg\" encoding=\"base64\">" +
      pngOf(qRgb(0, 255, 0), "JPEG") + "</file></questiontext>";
  const std::string input =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<quiz>\n" +
      xmlQuestion("category", "<category><text>$course$/top/Тема</text></category>") +
      xmlQuestion("multichoice", text + a0 + a100 + a0) +  // line 4
      xmlQuestion("truefalse", text +
                                   "<answer fraction=\"0\"><text>true</text></answer>"
                                   "<answer fraction=\"100\"><text>false</text></answer>") +
      xmlQuestion("shortanswer", text + "<answer fraction=\"50\"><text>почти</text></answer>" +
                                     a100 + "<answer fraction=\"100\"><text>тоже</text></answer>") +
      xmlQuestion("numerical", text +
                                   "<answer fraction=\"100\"><text>42</text>"
                                   "<tolerance>0</tolerance></answer>") +
      xmlQuestion("multichoice", picture + a100 + a0) +  // line 8
      xmlQuestion("multichoice", jpeg + a100 + a0) +
      xmlQuestion("multichoice", text +
                                     "<answer fraction=\"50\"><text>1</text></answer>"
                                     "<answer fraction=\"50\"><text>2</text></answer>") +
      xmlQuestion("multichoice", text + a100 + a100) +
      xmlQuestion("numerical", text +
                                   "<answer fraction=\"100\"><text>3</text>"
                                   "<tolerance>0.5</tolerance></answer>") +
      xmlQuestion("matching", text) + xmlQuestion("essay", text) +
      xmlQuestion("shortanswer", text +
                                     "<answer fraction=\"100\"><text>слишком длинный ответ</text>"
                                     "</answer>") +
      "</quiz>\n";
  const desk::QuestionFileContents got = desk::readMoodleXml(input);
  // ASSERT stops the test here, because the indexing below would run past the end of a shorter
  // list.
  ASSERT_EQ(got.questions.size(), 6u);
  EXPECT_EQ(got.questions[0], choice("Вопрос & ответ", {"неверно", "верно", "неверно"}, 2));
  // True and false become the fixed pair "Верно", "Неверно"; the full fraction is on false, hence
  // key 2.
  EXPECT_EQ(got.questions[1], choice("Вопрос & ответ", {"Верно", "Неверно"}, 2));
  EXPECT_EQ(got.questions[2], typed("Вопрос & ответ", "верно"));
  EXPECT_EQ(got.questions[3], typed("Вопрос & ответ", "42"));
  EXPECT_EQ(got.questions[4].question, "С рисунком");
  const QImage red = kui::imageFromBytes(got.questions[4].picture);
  // A GIF went in, but "BM", the signature of a BMP file, must come out: pictures are converted on
  // import.
  EXPECT_EQ(got.questions[4].picture.substr(0, 2), "BM");
  // The size is asserted before pixel is called, since a picture that failed to decode has no
  // pixel at 0, 0.
  ASSERT_EQ(red.size(), QSize(1, 1));
  EXPECT_EQ(red.pixel(0, 0), qRgb(255, 0, 0));
  EXPECT_EQ(got.questions[5].question, "JPEG");
  const QImage green = kui::imageFromBytes(got.questions[5].picture);
  ASSERT_EQ(green.size(), QSize(3, 2));
  // JPEG loses detail, so the green is held to a threshold instead of the exact 255.
  EXPECT_GT(qGreen(green.pixel(0, 0)), 200);
  EXPECT_EQ(got.notes,
            (std::vector<QuestionNote>{
                changed(6, "ответ «почти» отброшен: принимается один вписываемый ответ"),
                changed(6, "ответ «тоже» отброшен: принимается один вписываемый ответ"),
                changed(8, "рисунок «c.png» отброшен: у вопроса один рисунок"),
                refused(10,
                        "у ответа «1» доля 50%: поддерживается один верный ответ (100) и неверные "
                        "(0)"),
                refused(11, "верных ответов несколько: поддерживается один"),
                refused(12, "числовой ответ с допуском 0.5: принимается только точное число"),
                refused(13, "вид вопроса «matching» не поддерживается"),
                refused(14, "вид вопроса «essay» не поддерживается"),
                refused(15, "вписываемый ответ «слишком длинный ответ» длиннее 15 знаков")}));
}

// Unclosed XML, a sound document with another root and plain text must each throw, where a single
// bad question would leave only a note.
TEST(MoodleXmlReader, ADocumentThatIsNoQuizIsRefusedWhole) {
  for (const std::string& bad : {std::string("<quiz><question type=\"multichoice\">"),
                                 std::string("<html></html>"), std::string("no xml at all")}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(desk::readMoodleXml(bad), xbase::Error);
  }
}

// The GIFT case has braces in a comment before its real block, and the last case has only an
// escaped brace, which does not count as a block. Content that fits no other format is taken as
// Text.
TEST(QuestionFormats, FoundFromTheContent) {
  const struct {
    std::string bytes;
    desk::QuestionFormat format;
  } cases[] = {
      {"\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<quiz></quiz>", desk::QuestionFormat::MoodleXml},
      {"Вопрос?\nA) да\nB. нет\nANSWER: A\n", desk::QuestionFormat::Aiken},
      {"// {не блок}\nВопрос {=да ~нет}\n", desk::QuestionFormat::Gift},
      {"1. Вопрос?\nа) да\nб) нет.\n", desk::QuestionFormat::Text},
      {"Без скобок \\{ нет блока\n", desk::QuestionFormat::Text},
  };
  for (const auto& c : cases) EXPECT_EQ(desk::detectFormat(c.bytes), c.format) << c.bytes;
}

// Writes a topic in both formats and reads it back, so writer and reader must agree on escaping.
// Both writers must also give the same notes.
TEST(QuestionWriters, WhatTheReadersGiveBack) {
  // The first two questions carry the special signs of GIFT and XML in text, option and typed
  // answer. The other three are a question with two kinds of answer, one with key 0, and one whose
  // key 3 exceeds its single option.
  std::vector<ExchangeQuestion> topic = {
      choice("Знаки ~ = # { } : \\ и <b> & \"кавычки\"", {"a=b", "c~d", "{e}"}, 2),
      typed("Сколько?", "4:5#"),
      choice("Список и ответ", {"да", "нет"}, 1),
      choice("Без верного", {"да", "нет"}, 0),
      choice("Вне списка", {"да"}, 3),
  };
  topic[2].trueanss = "да";
  // Numbers the questions 1 to 5; the writers' notes carry these where a reader's note has a file
  // line.
  for (size_t i = 0; i < topic.size(); ++i) topic[i].nquest = static_cast<int64_t>(i) + 1;
  const std::vector<QuestionNote> expectedNotes = {
      changed(3,
              "у вопроса есть и список, и вписываемый ответ: записан список, ответ «да» не "
              "записан"),
      refused(4, "у вопроса нет верного ответа: вопрос не записан"),
      refused(5, "номер верного ответа 3 вне списка ответов: вопрос не записан")};
  // Only the first three can return, as the last two are refused. The third returns without its
  // typed answer, because the list takes precedence.
  std::vector<ExchangeQuestion> expected(topic.begin(), topic.begin() + 3);
  expected[2].trueanss.clear();
  // The number is not carried through the file, so the questions read back have 0.
  for (ExchangeQuestion& q : expected) q.nquest = 0;

  std::vector<QuestionNote> giftNotes, xmlNotes;
  const desk::QuestionFileContents gift = desk::readGift(desk::writeGift(topic, giftNotes));
  EXPECT_EQ(giftNotes, expectedNotes);
  EXPECT_EQ(gift.questions, expected);
  EXPECT_TRUE(gift.notes.empty());
  // The title holds & and <, which would break the document if written unescaped.
  const desk::QuestionFileContents xml =
      desk::readMoodleXml(desk::writeMoodleXml("Тема & <1>", topic, xmlNotes));
  EXPECT_EQ(xmlNotes, expectedNotes);
  EXPECT_EQ(xml.questions, expected);
  EXPECT_TRUE(xml.notes.empty());
}

// Every prefix of a file of each format, and each byte of it changed, read by every reader:
// questions or xbase::Error, never a crash or another exception (run under the sanitizers by
// ./dev test --sanitize).
TEST(QuestionReaders, CutAndDamagedFilesGiveQuestionsOrTheError) {
  std::vector<ExchangeQuestion> topic = {choice("Знаки ~ = # { } : \\ <b> &", {"a", "b"}, 1),
                                         typed("Сколько?", "4")};
  // Gives the first question a picture, so that the writers get one to deal with too.
  topic[0].picture = kui::bitmapBytes([] {
    QImage image(2, 2, QImage::Format_RGB32);
    image.fill(Qt::red);
    return image;
  }());
  std::vector<QuestionNote> notes;
  // The last sample packs a zero tolerance, feedback, a weight, a matching pair, a name and a
  // format tag into a few bytes, so that cuts and changes fall inside many constructs.
  const std::string samples[] = {
      desk::writeGift(topic, notes),
      desk::writeMoodleXml("Тема", topic, notes),
      "Вопрос\nв две строки?\nA) да\nB. нет\nANSWER: B\n\nЕщё?\nA) x\nANSWER: A\n",
      "1. Вопрос?\nа) да\nб) нет.\n",
      "Пи? {#3.14:0#отзыв} и {~%50%a =b -> c}\n\n::n::[html]<p>x</p>{T#да#нет}",
  };
  const desk::QuestionFormat formats[] = {desk::QuestionFormat::Text, desk::QuestionFormat::Gift,
                                          desk::QuestionFormat::Aiken,
                                          desk::QuestionFormat::MoodleXml};
  // Each input goes to all four readers, whatever its own format. Only xbase::Error is caught;
  // another exception escapes and fails the test.
  auto readAll = [&](const std::string& bytes) {
    for (desk::QuestionFormat f : formats) {
      try {
        // The loop binds to a data member of the temporary result, which keeps the whole result
        // alive until the loop ends. A getter returning a reference would not do so before C++23.
        for (const ExchangeQuestion& q : desk::readQuestionsAs(f, bytes).questions) {
          EXPECT_LE(q.answers.size(), 5u);
          // Even from damaged input the key may not point past the answers; with an empty list it
          // can be at most 0.
          EXPECT_LE(q.trueansn, static_cast<int>(q.answers.size()));
          // The width is counted in characters, since a Cyrillic letter takes two bytes in UTF-8.
          EXPECT_LE(desk::charCount(q.trueanss), desk::kTypedAnswerWidth);
        }
      } catch (const xbase::Error&) {
        // A file that cannot be read as a whole.
      }
    }
    // Stands outside the try block: finding the format must not throw even xbase::Error.
    EXPECT_NO_THROW(desk::detectFormat(bytes));
  };
  for (const std::string& sample : samples) {
    // Runs from the empty file to the whole one, and cuts between the two bytes of Cyrillic
    // letters as well.
    for (size_t n = 0; n <= sample.size(); ++n) readAll(sample.substr(0, n));
    // The step of 7 limits the run time: a sample of 20 bytes is changed at 0, 7 and 14.
    for (size_t i = 0; i < sample.size(); i += 7) {
      // Besides a zero byte and signs of the formats, \xD0 opens a two-byte UTF-8 sequence that
      // may lack its second byte, and \xFF never occurs in valid UTF-8.
      for (char c : {'\0', '{', '}', '<', '=', '#', '\\', '\xD0', '\xFF'}) {
        // A fresh copy each time, so exactly one position differs from the sample.
        std::string damaged = sample;
        damaged[i] = c;
        readAll(damaged);
      }
    }
  }
}

}  // namespace
