// Moodle XML: a <quiz> of <question type="...">, as Moodle exports a question bank.
//
// Reading (readMoodleXml): multichoice with one answer of fraction 100 and the others 0 (any
// other weighting refused), truefalse ("Верно", "Неверно", the key 1 or 2), shortanswer (the
// first answer of fraction 100, at most 15 characters), numerical (one exact answer); category
// is skipped silently, every other type refused. Texts in HTML are reduced to text. A picture of
// the question (a <file encoding="base64"> referenced by @@PLUGINFILE@@/name in its text), PNG,
// JPEG, GIF or BMP, becomes the question's picture in the stored form (BMP); further pictures
// are dropped with a note. Each note carries the line of its <question>. A document that is not
// well-formed XML is refused whole (xbase::Error with the parser's line and message).
//
// Writing (writeMoodleXml): UTF-8; a category question named after the topic, then multichoice
// (single, one answer of fraction 100) and shortanswer (case-insensitive) questions named by
// their numbers, the picture as a PNG <file> referenced from the question text, the group as the
// tag "группа N". A question with both a list and a typed answer is written as its list, with a
// note; one with no right answer is left out, with a note.
#pragma once

#include <string_view>

#include "desk/content/question_exchange.h"

namespace desk {

QuestionFileContents readMoodleXml(std::string_view bytes);

}  // namespace desk
