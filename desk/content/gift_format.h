// GIFT, the plain-text question format teachers write by hand and converters produce.
//
// Reading (readGift): questions are separated by blank lines and may span lines (joined with one
// blank); "//" comment lines, "$CATEGORY:" lines and a "::name::" are dropped; the format tags
// [html], [markdown], [plain], [moodle] are removed, HTML tags stripped and entities decoded; the
// escapes \~ \= \# \{ \} \: \\ give the character and \n a blank; feedback after '#' (and '####')
// is dropped. Text after the closing brace makes a missing-word question: the text before,
// "_____", the text after. The answer block gives:
//  - one '=' answer and up to four '~' answers, no weights (or only %100% on the '=' one and
//    %0% on the others): a choice question, the '=' answer's position the key (ans1 ... in the
//    file's order);
//  - only '=' answers: a typed answer, the first without a weight (or with %100%); the others
//    are dropped with a note; refused when that answer is longer than 15 characters;
//  - {T}, {TRUE}, {F}, {FALSE}: the answers "Верно" and "Неверно", the key 1 or 2;
//  - {#N} or {#N:0} with one exact number: a typed answer, the number as written; a tolerance
//    above 0, a range or several numeric answers are refused;
//  - refused, each with its reason: more than five answers, several right answers or weights on
//    a choice answer, matching (->), essay ({}), no answer block.
// Each note carries the line the question's block begins on.
//
// Writing (writeGift): UTF-8, one block per question named by its number, GIFT's control
// characters escaped and &, <, > written as entities (a reader strips HTML); a choice question as
// {=right ~wrong ...} in the order of its answers, a typed-only one as {=answer}; a question with
// both a list and a typed answer is written as its list, with a note; the picture is not written
// (GIFT holds none), with a note; a question with no right answer is left out, with a note.
#pragma once

#include <string_view>

#include "desk/content/question_exchange.h"

namespace desk {

QuestionFileContents readGift(std::string_view bytes);

}  // namespace desk
