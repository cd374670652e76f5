/*
 * Turns GIFT text into exchange questions and back. readGift gathers lines into blocks at blank
 * lines and gives each to readBlock, which yields either a question or a reason for refusing it;
 * both end up in the result, the reasons as notes. Escapes are hidden before a block is searched
 * for markers and restored when a finished text is taken out, and that order is what lets a
 * question contain the markers themselves. writeGift does the reverse through escapeGift.
 */
#include "desk/content/gift_format.h"

#include <cctype>
#include <charconv>

#include "shared/xbase/codepage.h"

namespace desk {

namespace {

// An escaped control character is kept apart from the markers while a block is parsed: it
// becomes a private-use character (U+E000 + its code), whose UTF-8 bytes hold no ASCII, and
// is put back when the texts are taken out.
constexpr char32_t kEscapedBase = 0xE000;
// Reading and writing share this list, so what escapeGift puts a backslash before is what
// protectEscapes recognises.
constexpr std::string_view kEscapable = "~=#{}:\\";

// "\=" becomes U+E03D, which no search for '=' can find. The pair is consumed together, so in
// "\\=" the second backslash is text and the '=' stays a marker. A backslash before any other
// character is kept as it is.
std::string protectEscapes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size()) {
      const char next = text[i + 1];
      if (kEscapable.find(next) != std::string_view::npos) {
        xbase::appendUtf8(out, kEscapedBase + static_cast<unsigned char>(next));
        ++i;
        continue;
      }
      if (next == 'n') {
        out += ' ';
        ++i;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

std::string restoreEscapes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t pos = 0; pos < text.size();) {
    const size_t start = pos;
    const char32_t c = xbase::nextCodePoint(text, pos);
    // A private-use character that stands for none of the escapable ones belongs to the text
    // itself and is copied unchanged.
    if (c > kEscapedBase && c < kEscapedBase + 0x80 &&
        kEscapable.find(static_cast<char>(c - kEscapedBase)) != std::string_view::npos) {
      out += static_cast<char>(c - kEscapedBase);
    } else {
      out.append(text.substr(start, pos - start));
    }
  }
  return out;
}

// A text of the file made a field's text: a leading format tag removed, HTML reduced to text,
// the escapes put back.
std::string fieldText(std::string_view text) {
  // The tag is compared in lower case, so "[HTML]" counts too. One tag at most is removed; a
  // second one is text.
  std::string t = trimmed(text);
  for (std::string_view tag : {"[html]", "[markdown]", "[plain]", "[moodle]"}) {
    if (t.size() >= tag.size()) {
      bool same = true;
      for (size_t i = 0; i < tag.size() && same; ++i) {
        same = std::tolower(static_cast<unsigned char>(t[i])) == tag[i];
      }
      if (same) {
        t.erase(0, tag.size());
        break;
      }
    }
  }
  // Escapes come back last, so "&\#39;" is not taken for a numeric entity when the HTML is
  // reduced.
  return restoreEscapes(htmlToText(t));
}

// The text before the first '#' (feedback follows it).
std::string_view withoutFeedback(std::string_view text) { return text.substr(0, text.find('#')); }

struct Answer {
  bool right = false;  // '=' rather than '~'
  std::string weight;  // between the '%' signs, empty for none
  std::string text;
};

// Splits a block at its markers: "=4 ~3 ~%0%5" gives a right 4, a wrong 3 and a wrong 5 of weight
// "0". stray reports text before the first marker; a block with no marker gives no answers, and
// stray is set if it holds any text.
std::vector<Answer> answersOf(std::string_view block, bool& stray) {
  std::vector<Answer> out;
  stray = false;
  size_t i = block.find_first_of("=~");
  if (!trimmed(block.substr(0, i)).empty()) stray = true;
  while (i != std::string_view::npos) {
    const size_t next = block.find_first_of("=~", i + 1);
    std::string_view rest =
        block.substr(i + 1, next == std::string_view::npos ? next : next - i - 1);
    Answer a;
    a.right = block[i] == '=';
    const std::string t = trimmed(rest);
    // body is a view into t, so t has to live as long as body is used.
    std::string_view body = t;
    // "%50%Rome" splits into weight "50" and text "Rome". Without a closing '%' the sign remains
    // part of the answer.
    if (body.size() > 2 && body[0] == '%') {
      const size_t close = body.find('%', 1);
      if (close != std::string_view::npos) {
        a.weight = std::string(body.substr(1, close - 1));
        body.remove_prefix(close + 1);
      }
    }
    a.text = fieldText(withoutFeedback(body));
    out.push_back(std::move(a));
    i = next;
  }
  return out;
}

// The whole string must be a number with a decimal point, whatever the locale: "3.5" passes, while
// "3,5", "5 kg" and the empty string fail. value is written on success only.
bool isNumber(std::string_view s, double* value = nullptr) {
  double v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size() || s.empty()) return false;
  if (value) *value = v;
  return true;
}

// The weight is compared as text, so just the spelling "100" or no weight at all is full.
bool fullWeight(const std::string& weight) { return weight.empty() || weight == "100"; }

// The question of one block, or the reason it is refused. notes gets the changes made.
struct BlockResult {
  // Set if the block was accepted; otherwise it stays empty and refusal says why.
  std::optional<ExchangeQuestion> question;
  std::string refusal;
  std::vector<std::string> changes;
};

// The kinds are told apart by elimination, and the order matters: empty block, number, matching,
// true or false, and last the lists of answers, which would otherwise swallow some of the earlier
// forms.
BlockResult readBlock(const std::string& raw) {
  BlockResult r;
  std::string text = protectEscapes(raw);
  std::string t = trimmed(text);
  // "::7:: Text" leaves " Text", and fieldText trims the blank. An opening "::" without its
  // partner is left in the question.
  if (t.rfind("::", 0) == 0) {
    const size_t end = t.find("::", 2);
    if (end != std::string::npos) t.erase(0, end + 2);
  }
  const size_t open = t.find('{');
  if (open == std::string::npos) {
    r.refusal = "нет блока ответов в фигурных скобках { }";
    return r;
  }
  const size_t close = t.find('}', open + 1);
  if (close == std::string::npos) {
    r.refusal = "блок ответов не закрыт знаком }";
    return r;
  }
  const std::string before = fieldText(t.substr(0, open));
  const std::string after = fieldText(t.substr(close + 1));
  const std::string block = trimmed(std::string_view(t).substr(open + 1, close - open - 1));

  ExchangeQuestion q;
  if (after.empty()) {
    q.question = before;
  } else {
    // "Paris is in {=France}." becomes "Paris is in _____.", and "Cats {=eat} fish" becomes "Cats
    // _____ fish": the blank after the gap is left out before punctuation.
    const bool punctuation = std::string_view(".,;:!?)").find(after[0]) != std::string_view::npos;
    q.question = (before.empty() ? "" : before + " ") + "_____" + (punctuation ? "" : " ") + after;
  }
  q.question = cutToWidth(std::move(q.question), kQuestionWidth);

  // Stores the typed answer or sets the refusal, and false tells the caller to return r at once. A
  // long answer is refused rather than cut, since the shortened text would be a different answer.
  auto typed = [&](std::string answer) -> bool {
    if (charCount(answer) > kTypedAnswerWidth) {
      r.refusal = "вписываемый ответ «" + answer + "» длиннее " +
                  std::to_string(kTypedAnswerWidth) + " знаков";
      return false;
    }
    q.trueanss = std::move(answer);
    return true;
  };

  if (block.empty()) {
    r.refusal = "вопрос-эссе (пустой блок { }) не поддерживается";
    return r;
  }
  if (block[0] == '#') {
    // The first '#' marks the number and is skipped before the feedback is cut; otherwise the cut
    // would leave nothing.
    std::string body = trimmed(withoutFeedback(std::string_view(block).substr(1)));
    // "{#=5}" goes through answersOf, which also restores escapes through fieldText; a bare "{#5}"
    // has to restore them itself below.
    if (body.find('=') != std::string::npos) {
      bool stray = false;
      const std::vector<Answer> answers = answersOf(body, stray);
      if (answers.size() != 1 || stray) {
        r.refusal = "несколько числовых ответов: принимается только одно точное число";
        return r;
      }
      if (!fullWeight(answers[0].weight)) {
        r.refusal = "числовой ответ с весом " + answers[0].weight + "% не поддерживается";
        return r;
      }
      body = answers[0].text;
    } else {
      body = restoreEscapes(body);
    }
    // A range such as "1..5" is caught here to get its own reason instead of the general "not a
    // number".
    if (body.find("..") != std::string::npos) {
      r.refusal = "числовой ответ задан диапазоном: принимается только точное число";
      return r;
    }
    std::string number = body;
    // "5:0" is the exact number 5 and is accepted; "5:0.1" or an unreadable tolerance is refused.
    if (const size_t colon = body.find(':'); colon != std::string::npos) {
      number = trimmed(std::string_view(body).substr(0, colon));
      double tolerance = 0;
      if (!isNumber(trimmed(std::string_view(body).substr(colon + 1)), &tolerance) ||
          tolerance != 0) {
        r.refusal = "числовой ответ с допуском " +
                    trimmed(std::string_view(body).substr(colon + 1)) +
                    ": принимается только точное число";
        return r;
      }
    }
    if (!isNumber(number)) {
      r.refusal = "«" + number + "» не число";
      return r;
    }
    // The text is stored, not the parsed value, so "2.50" keeps its last zero.
    if (!typed(number)) return r;
    r.question = std::move(q);
    return r;
  }
  // Tested before the answers are split, because "=cat -> meow" would otherwise pass as an answer
  // to type.
  if (block.find("->") != std::string::npos) {
    r.refusal = "вопрос на соответствие (->) не поддерживается";
    return r;
  }
  std::string word = trimmed(withoutFeedback(block));
  for (char& c : word) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Feedback is already cut, so "{T#Well done}" is recognised, and upper case makes "{true}" match
  // as well.
  if (word == "T" || word == "TRUE" || word == "F" || word == "FALSE") {
    q.answers = {"Верно", "Неверно"};
    q.trueansn = word[0] == 'T' ? 1 : 2;
    r.question = std::move(q);
    return r;
  }

  bool stray = false;
  const std::vector<Answer> answers = answersOf(block, stray);
  if (answers.empty() || stray) {
    r.refusal = "в блоке ответов текст без знака = или ~";
    return r;
  }
  bool anyWrong = false;
  for (const Answer& a : answers) anyWrong |= !a.right;
  if (!anyWrong) {
    // Only '=' answers: the answer to type.
    size_t chosen = answers.size();
    // answers.size() stands for "none found". In "=%50%Rome =Roma" the first answer lacks full
    // weight, so index 1 is chosen and Rome is dropped with a note.
    for (size_t k = 0; k < answers.size() && chosen == answers.size(); ++k) {
      if (fullWeight(answers[k].weight)) chosen = k;
    }
    if (chosen == answers.size()) {
      r.refusal = "нет ответа с полным весом (без веса или %100%)";
      return r;
    }
    for (size_t k = 0; k < answers.size(); ++k) {
      if (k == chosen) continue;
      r.changes.push_back("ответ «" + answers[k].text + "»" +
                          (answers[k].weight.empty() ? "" : " с весом " + answers[k].weight + "%") +
                          " отброшен: принимается один вписываемый ответ");
    }
    if (!typed(answers[chosen].text)) return r;
    r.question = std::move(q);
    return r;
  }
  if (answers.size() > 5) {
    r.refusal = "ответов " + std::to_string(answers.size()) + ", а в вопросе их не больше пяти";
    return r;
  }
  int right = 0;
  for (size_t k = 0; k < answers.size(); ++k) {
    // %100% on the right answer and %0% on a wrong one say no more than '=' and '~'.
    const std::string& w = answers[k].weight;
    // "~%50%a ~%50%b" stops here at a: partial weights would need several right answers.
    if (!w.empty() && w != (answers[k].right ? "100" : "0")) {
      r.refusal = "у ответа «" + answers[k].text + "» вес " + answers[k].weight +
                  "%: вопросы с несколькими верными ответами не поддерживаются";
      return r;
    }
    if (answers[k].right) {
      ++right;
      // The key counts from 1: "~3 =4 ~5" gives 2.
      q.trueansn = static_cast<int>(k) + 1;
    }
    q.answers.push_back(cutToWidth(answers[k].text, QuestionReader::kAnswerWidth));
  }
  if (right != 1) {
    r.refusal = right == 0 ? "нет верного ответа (знака =)"
                           : "верных ответов несколько: поддерживается один";
    return r;
  }
  r.question = std::move(q);
  return r;
}

// "a=b<c" becomes "a\=b&lt;c". The text is walked once, so the '&' of an entity just written is
// not escaped again. Dropping '\r' turns a Windows line end into a single \n.
std::string escapeGift(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        break;
      default:
        if (kEscapable.find(c) != std::string_view::npos) out += '\\';
        out += c;
    }
  }
  return out;
}

}  // namespace

QuestionFileContents readGift(std::string_view bytes) {
  QuestionFileContents out;
  out.decoded = decodeText(bytes);
  std::string block;
  int blockLine = 0;
  // blockLine 0 means no block is open, so several blank lines in a row, or blank lines at the
  // end, add nothing.
  auto finish = [&] {
    if (blockLine == 0) return;
    BlockResult r = readBlock(block);
    if (r.question) {
      out.questions.push_back(std::move(*r.question));
      for (std::string& c : r.changes) out.notes.push_back({blockLine, std::move(c), false});
    } else {
      out.notes.push_back({blockLine, r.refusal, true});
    }
    block.clear();
    blockLine = 0;
  };
  forEachLine(out.decoded.text, [&](std::string_view line, int number) {
    const std::string t = trimmed(line);
    if (t.empty()) {
      finish();
      return;
    }
    // These lines neither end a block nor join it, so a comment in the middle of a question does
    // not split it.
    if (t.rfind("//", 0) == 0 || t.rfind("$CATEGORY:", 0) == 0) return;
    if (blockLine == 0) {
      blockLine = number;
    } else {
      block += ' ';
    }
    block += t;
  });
  // The last question may have no blank line after it.
  finish();
  out.decoded.text.clear();
  return out;
}

// Notes carry the question's number here, not a line as in readGift.
std::string writeGift(const std::vector<ExchangeQuestion>& questions,
                      std::vector<QuestionNote>& notes) {
  std::string out;
  for (const ExchangeQuestion& q : questions) {
    const WrittenAs as = writtenAs(q, notes);
    if (as == WrittenAs::LeftOut) continue;
    if (!q.picture.empty()) {
      notes.push_back(
          {static_cast<int>(q.nquest), "рисунок не записан: в GIFT рисунков нет", false});
    }
    out += "::" + std::to_string(q.nquest) + ":: " + escapeGift(q.question) + " {";
    if (as == WrittenAs::Choice) {
      for (size_t k = 0; k < q.answers.size(); ++k) {
        out += "\n";
        out += static_cast<int>(k) + 1 == q.trueansn ? '=' : '~';
        out += escapeGift(q.answers[k]);
      }
      out += "\n}";
    } else {
      out += "=" + escapeGift(q.trueanss) + "}";
    }
    // The blank line is what separates one question from the next when the file is read again.
    out += "\n\n";
  }
  return out;
}

}  // namespace desk
