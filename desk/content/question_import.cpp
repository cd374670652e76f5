#include "desk/content/question_import.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "shared/data/table_dataset.h"
#include "shared/xbase/codepage.h"
#include "shared/xbase/error.h"

namespace desk {

namespace {

// The characters of a line after the replacements made on every character read.
std::u32string charactersOf(std::string_view utf8) {
  std::u32string out;
  out.reserve(utf8.size());
  for (size_t pos = 0; pos < utf8.size();) {
    char32_t c = xbase::nextCodePoint(utf8, pos);
    if (c == U'\u00AB' || c == U'\u00BB') c = U'"';  // « and »
    if (c == U'\u2014') c = U'-';                    // the em dash; the en dash stays
    out.push_back(c);
  }
  return out;
}

std::string toUtf8(const std::u32string& s) {
  std::string out;
  out.reserve(s.size() * 2);
  for (char32_t c : s) xbase::appendUtf8(out, c);
  return out;
}

// The text after a marker: the marker and the character after it are dropped.
std::u32string afterMarker(const std::u32string& collected) {
  return collected.size() > 2 ? collected.substr(2) : std::u32string();
}

std::u32string cutAnswer(std::u32string s) {
  if (s.size() > QuestionReader::kAnswerWidth) s.resize(QuestionReader::kAnswerWidth);
  return s;
}

// The length of the valid UTF-8 sequence of a non-ASCII lead byte at i, or 0 when no valid
// sequence starts there (a stray continuation byte, an overlong form, a surrogate, a value above
// U+10FFFF, a sequence cut off).
size_t utf8SequenceAt(std::string_view s, size_t i) {
  const auto b = static_cast<unsigned char>(s[i]);
  int more;
  char32_t c, least;
  if ((b & 0xE0) == 0xC0) {
    more = 1, c = b & 0x1F, least = 0x80;
  } else if ((b & 0xF0) == 0xE0) {
    more = 2, c = b & 0x0F, least = 0x800;
  } else if ((b & 0xF8) == 0xF0) {
    more = 3, c = b & 0x07, least = 0x10000;
  } else {
    return 0;
  }
  if (i + more >= s.size()) return 0;
  for (int k = 1; k <= more; ++k) {
    const auto n = static_cast<unsigned char>(s[i + k]);
    if ((n & 0xC0) != 0x80) return 0;
    c = (c << 6) | (n & 0x3F);
  }
  if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  return static_cast<size_t>(more) + 1;
}

}  // namespace

std::optional<ImportedQuestion> QuestionReader::readLine(std::string_view utf8Line) {
  const std::u32string line = charactersOf(utf8Line);
  const size_t n = line.size();
  std::optional<ImportedQuestion> stored;

  std::u32string collected;
  bool collecting = false;
  // While the question text is read, a line that is not an answer line continues it.
  const bool continuation = n >= 2 && line[1] != U')' && part_ == 1;
  if (continuation) {
    collected = question_ + U' ';
    collecting = true;
  }
  for (size_t p = 1; p <= n; ++p) {
    const char32_t c = line[p - 1];
    if (c == U'.' && p <= 3) {
      part_ = 1;
      collecting = true;
    }
    if (c == U')' && p == 2) {
      ++part_;
      collecting = true;
    }
    if (c == U'.' && p == n && part_ >= 2) {
      // The full stop ending the last answer line: the question is complete. The full stop
      // itself is collected only after this, so it is not part of the answer.
      if (part_ <= 6) answers_[part_ - 2] = cutAnswer(afterMarker(collected));
      ImportedQuestion q;
      q.question = toUtf8(question_);
      const int count = std::min(part_ - 1, 5);
      for (int k = 0; k < count; ++k) q.answers.push_back(toUtf8(answers_[k]));
      stored = std::move(q);
      part_ = 0;
    }
    if (collecting) collected.push_back(c);
  }

  std::u32string text = continuation ? collected : afterMarker(collected);
  if (part_ == 1) {
    question_ = std::move(text);
  } else if (part_ >= 2 && part_ <= 6) {
    answers_[part_ - 2] = cutAnswer(std::move(text));
  }
  return stored;
}

std::vector<ImportedQuestion> readQuestions(const std::vector<std::string>& lines) {
  QuestionReader reader;
  std::vector<ImportedQuestion> out;
  for (const std::string& line : lines) {
    if (auto q = reader.readLine(line)) out.push_back(std::move(*q));
  }
  return out;
}

DecodedText decodeText(std::string_view bytes) {
  std::string_view body = bytes;
  if (body.substr(0, 3) == "\xEF\xBB\xBF") body.remove_prefix(3);
  size_t valid = 0, invalid = 0;
  for (size_t i = 0; i < body.size();) {
    if (static_cast<unsigned char>(body[i]) < 0x80) {
      ++i;
    } else if (size_t n = utf8SequenceAt(body, i)) {
      ++valid, i += n;
    } else {
      ++invalid, ++i;
    }
  }
  DecodedText out;
  // Windows-1251 Cyrillic almost never forms UTF-8 sequences, and a UTF-8 file with a stray
  // byte or two is still UTF-8: the share tells them apart where all-or-nothing does not.
  if (valid == 0 ? invalid > 0 : invalid * 10 > valid + invalid) {
    out.encoding = TextEncoding::Windows1251;
    out.text = xbase::decode(xbase::CodePage::Cp1251, bytes);
    return out;
  }
  if (invalid == 0) {
    out.text.assign(body);
    return out;
  }
  out.text.reserve(body.size() + 2 * invalid);
  for (size_t i = 0; i < body.size();) {
    const size_t n = static_cast<unsigned char>(body[i]) < 0x80 ? 1 : utf8SequenceAt(body, i);
    if (n == 0) {
      out.text += "\xEF\xBF\xBD";  // U+FFFD
      ++out.replaced, ++i;
    } else {
      out.text.append(body.substr(i, n));
      i += n;
    }
  }
  return out;
}

std::string decodeQuestionFile(std::string_view bytes) { return decodeText(bytes).text; }

std::string encodingSummary(const DecodedText& text) {
  std::string out = text.encoding == TextEncoding::Utf8 ? "UTF-8" : "Windows-1251";
  if (text.replaced > 0) {
    out += "; байтов, не составивших знака UTF-8, заменено знаком \"?\": " +
           std::to_string(text.replaced);
  }
  return out;
}

std::string readQuestionBytes(const std::string& path) {
  // The name is UTF-8 on every system (a narrow name would be the ANSI code page on Windows).
  const std::filesystem::path name(std::u8string(path.begin(), path.end()));
  std::error_code ec;
  if (std::filesystem::is_directory(name, ec)) {
    throw xbase::Error(xbase::ErrorKind::NotFound, path,
                       "это папка, а не файл вопросов; выберите файл");
  }
  auto tooLarge = [&] {
    return xbase::Error(path, "файл больше " + std::to_string(kMaxQuestionFileBytes >> 20) +
                                  " МБ: это не файл вопросов или в нём слишком много вопросов; "
                                  "разделите его на части");
  };
  // A regular file says its size: one over the limit is not read at all.
  const bool regular = std::filesystem::is_regular_file(name, ec);
  const uintmax_t size = regular ? std::filesystem::file_size(name, ec) : 0;
  if (regular && !ec && size > kMaxQuestionFileBytes) throw tooLarge();
  std::ifstream in(name, std::ios::binary);
  if (!in) {
    throw xbase::Error(path, std::string("файл не открывается (") + std::strerror(errno) +
                                 "); проверьте имя файла и права на чтение");
  }
  // Read a piece at a time, never more than one byte past the limit, whatever the file claims
  // (a device, a pipe, a sparse file).
  std::string bytes;
  bytes.reserve(regular && !ec ? static_cast<size_t>(size) + 1 : 0);
  constexpr size_t kPiece = 1u << 20;
  while (in && bytes.size() <= kMaxQuestionFileBytes) {
    const size_t at = bytes.size();
    bytes.resize(at + std::min(kPiece, kMaxQuestionFileBytes + 1 - at));
    in.read(bytes.data() + at, static_cast<std::streamsize>(bytes.size() - at));
    bytes.resize(at + static_cast<size_t>(in.gcount()));
  }
  if (in.bad()) throw xbase::Error(path, "файл не читается; проверьте диск и права на чтение");
  if (bytes.size() > kMaxQuestionFileBytes) throw tooLarge();
  bytes.shrink_to_fit();
  return bytes;
}

std::string readQuestionFile(const std::string& path) {
  std::string text = decodeText(readQuestionBytes(path)).text;
  try {
    forEachLine(text, [](std::string_view, int) {});
  } catch (const xbase::Error& e) {
    throw xbase::Error(path, e.what());
  }
  return text;
}

void forEachLine(std::string_view text,
                 const std::function<void(std::string_view line, int number)>& f) {
  int number = 0;
  size_t start = 0;
  auto give = [&](size_t end) {
    ++number;
    if (end - start > kMaxLineBytes) {
      throw xbase::Error("строка " + std::to_string(number) + " длиннее " +
                         std::to_string(kMaxLineBytes) +
                         " байт: это не файл вопросов; проверьте, тот ли файл выбран");
    }
    f(text.substr(start, end - start), number);
  };
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' && text[i] != '\n') continue;
    give(i);
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < text.size()) give(text.size());
}

std::vector<std::string> splitLines(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' && text[i] != '\n') continue;
    lines.emplace_back(text.substr(start, i - start));
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < text.size()) lines.emplace_back(text.substr(start));
  return lines;
}

const char kNoTopicForImport[] =
    "Вопросы не импортированы: не выбрана тема, к которой их отнести. Создайте тему на странице "
    "«Темы», выберите её в списке тем и нажмите «Импорт из файла» ещё раз.";

namespace {

// A linked cursor whose master has no current row gives a new row no topic.
bool noTopicToGive(const kdata::TableDataset& questions) {
  const kdata::Dataset* master = questions.masterSource();
  return master && !questions.masterField().empty() &&
         (!master->isOpen() || master->currentIndex() < 0 ||
          master->value(questions.masterField()).isNull());
}

}  // namespace

int importQuestions(kdata::TableDataset& questions, const std::vector<std::string>& lines) {
  static const char* const kAnswerFields[] = {"ans1", "ans2", "ans3", "ans4", "ans5"};
  QuestionReader reader;
  int posted = 0;
  for (const std::string& line : lines) {
    std::optional<ImportedQuestion> q = reader.readLine(line);
    if (!q) continue;
    if (posted == 0 && noTopicToGive(questions)) throw xbase::Error(kNoTopicForImport);
    try {
      questions.append();
      questions.setText("question", q->question);
      for (size_t k = 0; k < q->answers.size(); ++k)
        questions.setText(kAnswerFields[k], q->answers[k]);
      questions.post();
    } catch (...) {
      questions.cancel();  // the half-made row goes; those posted before it stay
      throw;
    }
    ++posted;
  }
  return posted;
}

}  // namespace desk
