// Aiken, the plain-text format of choice questions: the question text (one or more lines, joined
// with one blank), then the options "A) text" or "A. text" (letters A to E), then "ANSWER: X".
// The text is plain: nothing is stripped. Refused, each with its reason and the line of its
// question: more than five options (a letter past E), no ANSWER line, a letter that is not
// among the options.
#pragma once

#include <string_view>

#include "desk/content/question_exchange.h"

namespace desk {

QuestionFileContents readAiken(std::string_view bytes);

}  // namespace desk
